/*
 * Plays scripted demos of the navigation and routine libraries and traces what happens. A demo is
 * a scene name, a hook that subscribes the trace to library events, and a function that makes the
 * list of steps. Run boots the scene, calls the hook before any step so that no event of the steps
 * is missed, and then loops over frames. Steps run strictly in list order, started by taps in a
 * window or by game time when headless.
 */
#include "DemoCommand.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Boot.h"
#include "GameRun.h"
#include "WindowLoop.h"
#include "foundation/CoroutineController.h"
#include "navigation/Nav.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/ui/Text.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"

namespace Roofshot::App {

namespace {

using KavroNavigation::Nav;
using KavroNavigation::Models::NavigationType;
using KavroCoroutine::CoroutineController;

// The trace: printed headless, and its last lines shown in the scene's "Trace" text if it has one.
class Trace {
public:
    explicit Trace(std::ostream* out) : _out(out) {}
    // Formats one line from the game time and the text, such as "1.50 > Close the active popup",
    // writes it to the stream if there is one, and rebuilds the on-screen text from the kept
    // lines.
    void operator()(const std::string& what) {
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%.2f", static_cast<double>(Platform::Time::GameTime()));
        const std::string line = std::string(stamp) + " " + what;
        if (_out) *_out << line << "\n";
        _lines.push_back(line);
        // One line is added per call, so dropping one is enough: the 15th line pushes out the
        // first.
        if (_lines.size() > MaxShown) _lines.erase(_lines.begin());
        if (_text) {
            std::string shown;
            for (const auto& l : _lines) shown += l + "\n";
            _text->text = shown;
        }
    }
    // Null is accepted, as when the scene's object has no text component; the lines are then not
    // shown on screen.
    void ShowIn(Platform::UI::Text* text) { _text = text; }

private:
    static constexpr size_t MaxShown = 14;
    std::ostream* _out;
    Platform::UI::Text* _text = nullptr;
    std::vector<std::string> _lines;
};

// One action of a demo. The time counts only in headless runs; in a window the order alone
// matters.
struct Step {
    float at; // game seconds
    std::string what;
    std::function<void()> action;
};

struct Demo {
    std::string scene;
    std::function<void(Trace&)> hook;         // subscriptions, once the scene is loaded
    std::function<std::vector<Step>(Trace&)> steps;
};

// --- navigation ---------------------------------------------------------------------------

void HookNavigation(Trace& trace) {
    // Subscribes the trace to one manager's events and skips a manager that is null. The handlers
    // copy the kind, since the parameter is gone when they run, but refer to the trace itself,
    // which must therefore outlive the events.
    const auto hook = [&trace](KavroNavigation::ContentManagerBase* manager, const std::string& kind) {
        if (!manager) return;
        // Panels have no opening animation: they count as shown when they start to open.
        if (kind == "panel")
            manager->Opening.Subscribe([&trace](const std::string& type) { trace("panel opened " + type); });
        else
            manager->Opening.Subscribe([&trace, kind](const std::string& type) { trace(kind + " opening " + type); });
        // A panel has already been traced as opened by its Opening event, so a second line here
        // would report it twice.
        if (kind != "panel")
            manager->Opened.Subscribe([&trace, kind](const std::string& type) { trace(kind + " opened " + type); });
        manager->Closed.Subscribe([&trace, kind](const std::string& type) { trace(kind + " closed " + type); });
    };
    hook(Nav::Panel(), "panel");
    hook(Nav::Popup(), "popup");
    hook(Nav::Overlay(), "overlay");
}

std::vector<Step> NavigationSteps(Trace&) {
    // The times leave gaps for each opening and closing to show in the trace before the next step.
    // The empty last step keeps a headless run going until 6.5 s, so that what ShopPanel sets off
    // at 5.2 s is still traced.
    return {
        {0.0f, "ChangePanel HomePanel", [] { Nav::Panel()->ChangePanel("HomePanel"); }},
        {0.5f, "Register NewsPopup (queue)", [] { Nav::Popup()->Register("NewsPopup", NavigationType::Queue); }},
        {0.6f, "Register RewardPopup (queue: waits behind NewsPopup)",
         [] { Nav::Popup()->Register("RewardPopup", NavigationType::Queue); }},
        {1.0f, "Register UrgentPopup (stack: ahead of RewardPopup)",
         [] { Nav::Popup()->Register("UrgentPopup", NavigationType::Stack); }},
        {1.5f, "Close the active popup", [] { Nav::Popup()->Close(); }},
        {2.5f, "Close the active popup", [] { Nav::Popup()->Close(); }},
        {3.5f, "Close the active popup", [] { Nav::Popup()->Close(); }},
        {4.0f, "Open LoadingOverlay", [] { Nav::Overlay()->Open("LoadingOverlay"); }},
        {4.8f, "Close the overlay", [] { Nav::Overlay()->Close(); }},
        {5.2f, "ChangePanel ShopPanel", [] { Nav::Panel()->ChangePanel("ShopPanel"); }},
        {6.5f, "done", [] {}},
    };
}

// --- routines -----------------------------------------------------------------------------

Platform::Routine Ticker(Trace* trace, std::string name, float period) {
    // Has no end of its own, so it runs until its key is stopped or replaced. The name is taken by
    // value because the coroutine's frame must keep it across the waits; a reference to the
    // caller's temporary would dangle.
    for (int tick = 1;; ++tick) {
        co_yield Platform::WaitForSeconds(period);
        (*trace)(name + " tick " + std::to_string(tick));
    }
}

Platform::Routine Countdown(Trace* trace, int from) {
    // Waits after every number, the last one included: from 3 it prints at about 0, 0.5 and 1.0 s
    // and finishes near 1.5 s. The check at 2.0 s in RoutineSteps relies on that to find the key
    // free.
    for (int n = from; n > 0; --n) {
        (*trace)("countdown " + std::to_string(n));
        co_yield Platform::WaitForSeconds(0.5f);
    }
}

void HookRoutines(Trace& trace) {
    CoroutineController::CoroutineStarted().Subscribe(
        [&trace](const KavroCoroutine::KavCoroutinePtr& c) { trace("key " + c->Key + " started"); });
    CoroutineController::CoroutineFinished().Subscribe([&trace](const KavroCoroutine::KavCoroutinePtr& c, bool stopped) {
        trace("key " + c->Key + (stopped ? " stopped" : " finished"));
    });
}

std::vector<Step> RoutineSteps(Trace& trace) {
    // The steps run after this function has returned, so their lambdas copy this pointer rather
    // than refer to a local.
    Trace* t = &trace;
    const auto running = [t](const char* key) {
        (*t)(std::string("key ") + key + (CoroutineController::IsCoroutineRunning(key) ? " is running" : " is free"));
    };
    return {
        {0.0f, "StartCoroutine blink (every 0.4 s)",
         [t] { CoroutineController::StartCoroutine(Ticker(t, "blink", 0.4f), "blink"); }},
        {0.0f, "StartCoroutine countdown (3, 2, 1)",
         [t] { CoroutineController::StartCoroutine(Countdown(t, 3), "countdown"); }},
        {0.5f, "StartCoroutine blink again without override (refused: the key is taken)",
         [t] { CoroutineController::StartCoroutine(Ticker(t, "blink-2", 0.1f), "blink"); }},
        {1.0f, "StartCoroutine blink with override (the old one is stopped)",
         [t] { CoroutineController::StartCoroutine(Ticker(t, "fast blink", 0.25f), "blink", true); }},
        {2.0f, "IsCoroutineRunning", [running] {
             running("blink");
             running("countdown");
         }},
        {2.1f, "StopCoroutine blink", [] { CoroutineController::StopCoroutine("blink"); }},
        {2.5f, "DoAfterGivenTime 0.5 s under key delayed",
         [t] { CoroutineController::DoAfterGivenTime(0.5f, [t] { (*t)("delayed action ran"); }, std::string("delayed")); }},
        {3.5f, "IsCoroutineRunning", [running] { running("blink"); }},
        {3.6f, "done", [] {}},
    };
}

// Runs one demo from start to end and gives the exit code. Locals are destroyed in reverse order,
// so the window, declared first, outlives the renderer and the engine.
int Run(const Demo& demo, const DemoOptions& options, std::ostream& out, std::ostream& err) {
    std::unique_ptr<Render::GlWindow> window;
    std::shared_ptr<Render::GlRenderer> renderer;
    if (!options.headless) {
        Render::WindowOptions windowOptions;
        windowOptions.title = "Roofshot demo";
        std::string error;
        window = Render::GlWindow::Open(windowOptions, error);
        if (!window) {
            err << "roofshot: " << error << " (run the demo with --headless for its trace)\n";
            return 1;
        }
        renderer = std::make_shared<Render::GlRenderer>();
    }
    BootOptions boot;
    // Headless, time moves only by the steps given below, so the timeline does not depend on how
    // fast the machine is.
    boot.engine.virtualClock = options.headless;
    boot.scene = demo.scene;
    boot.assets = options.assetsDir;
    boot.renderer = renderer;
    // The engine's screen takes the window's drawable size; without a window the default size
    // stays.
    if (window) {
        boot.width = window->DrawableWidth();
        boot.height = window->DrawableHeight();
    }
    Booted booted = Boot(std::move(boot));
    if (!booted.error.empty()) return 2; // on the log
    Platform::Engine& engine = *booted.engine;
    std::optional<WindowLoop> shown;
    if (window) shown.emplace(*window, out);

    // In a window nothing goes to the stream, and the lines are visible only through the scene's
    // text.
    Trace trace(options.headless ? &out : nullptr);
    if (Platform::GameObject* shown = engine.GetScene().Find("Trace"))
        trace.ShowIn(shown->GetComponent<Platform::UI::Text>());
    demo.hook(trace);
    std::vector<Step> steps = demo.steps(trace);
    size_t next = 0;
    bool tapped = false;
    if (window) trace("tap for the next step");
    // Traces the step before running it, so that the events it raises appear below its line. The
    // callers check that a step is left.
    const auto runStep = [&] {
        trace("> " + steps[next].what);
        steps[next].action();
        ++next;
    };
    while (true) {
        if (shown) {
            // Only closing the window ends this branch; after the last step the scene keeps
            // running and further taps start nothing.
            if (!shown->Continue()) break;
            // In the window the steps wait for the developer's taps; headless they follow the timeline.
            if (tapped && next < steps.size()) runStep();
            shown->BeginFrame();
            engine.RunFrame();
            shown->EndFrame();
        } else {
            // Tested before the due steps are run, so the last step still gets one engine step
            // after it before the loop ends.
            if (next == steps.size() || StopRequested()) break;
            while (next < steps.size() && Platform::Time::GameTime() + 1e-4f >= steps[next].at) runStep();
            engine.Step(static_cast<float>(options.frameTimeMs / 1000.0));
        }
        // Read after the frame has taken in its input, and used at the top of the next pass, so a
        // tap starts its step one frame later.
        tapped = Platform::Input::PointerDown();
    }
    return 0;
}

} // namespace

// Matches the name exactly. An unknown one returns 2 before any window or engine is made.
int RunDemo(const std::string& name, const DemoOptions& options, std::ostream& out, std::ostream& err) {
    if (name == "navigation") return Run({"Demos/Navigation", HookNavigation, NavigationSteps}, options, out, err);
    if (name == "routines") return Run({"Demos/Routines", HookRoutines, RoutineSteps}, options, out, err);
    err << "roofshot: unknown demo \"" << name << "\" (navigation, routines)\n";
    return 2;
}

} // namespace Roofshot::App
