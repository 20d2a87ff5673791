/*
 * Supplies the common ground for the navigation tests: a fixture that builds a navigation root
 * with its three managers, and view types whose timing or answers a test can control. Set-up
 * creates the root, canvas and facade first, then one parent transform per kind of view, and then
 * fetches the managers from the facade. The Add helpers hang an inactive view under the matching
 * parent and register it with the matching manager, after which a test opens it through that
 * manager. Results are read back from the views, the captured log lines or a recorded list of
 * events.
 */
#pragma once
// A navigation root built in code, views to put on it, and frame helpers for the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/KavLog.h"
#include "navigation/Navigation.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "support/EngineTest.h"

namespace NavTest {

using namespace KavroNavigation;
using namespace KavroNavigation::Models;

// Converts frame counts into seconds in the tests, so it has to equal the time step by which the
// fixture advances the engine.
inline constexpr float Frame = 1 / 60.f;

// A panel that reports Opened as soon as it opens, when asked to.
class TestPanel : public PanelView {
public:
    bool reportsOpened = false;
    // The base class opens the view first, so listeners of the Opened report find a panel that
    // already has its parameters.
    void Open(PanelParamsPtr p) override {
        PanelView::Open(std::move(p));
        if (reportsOpened) OnOpened();
    }
    static void DeclareFields(Platform::FieldList<TestPanel>& f) {
        f.Inherit<PanelView>();
        f.Add("reportsOpened", &TestPanel::reportsOpened);
    }
};

// A panel with entrance animations that the test finishes by hand.
class AnimatedPanel : public PanelView, public IPanelAnimationsHandler {
public:
    bool finished = false;
    Platform::Event<bool> allFinished;
    Platform::Event<bool>& AllAnimationsFinished() override { return allFinished; }
    bool IsAnimationsFinished() const override { return finished; }
    // The flag is set before the event is raised, so a listener that asks IsAnimationsFinished in
    // response gets true.
    void Finish() {
        finished = true;
        allFinished.Raise(false);
    }
};

// Content that takes `contentSeconds` of real time; CheckRequiredConditions answers `conditionsMet`.
class TestAsyncPopup : public AsyncPopupView {
public:
    float contentSeconds = 0.5f;
    bool conditionsMet = true;
    // Records whether the last check received parameters at all, which tells an asynchronous
    // request from an ordinary one.
    bool conditionsSawAsyncParams = false;
    bool CheckRequiredConditions(AsyncPopupParamsPtr p) override {
        conditionsSawAsyncParams = p != nullptr;
        return conditionsMet;
    }
    // The duration is read when the routine runs, so a test has to set contentSeconds before it
    // requests the popup.
    Platform::Routine InitializeContent() override { co_yield Platform::WaitForSecondsRealtime(contentSeconds); }
};

class NavigationFixture : public TestSupport::EngineTest {
protected:
    // The facade must be added before the managers are fetched, because adding it is what puts
    // them on the root.
    void SetUp() override {
        KavroLog::KavLog::IsDebugModeOn = true;
        Platform::Scene& scene = engine.GetScene();
        root = scene.CreateGameObject("Navigation");
        canvas = root->AddComponent<Platform::UI::Canvas>();
        // A base other than zero, so a test can see that popup orders are counted from the canvas:
        // 10 here gives 15 for the first popup.
        canvas->sortingOrder = 10;
        root->AddComponent<Nav>();
        panelRoot = &scene.CreateGameObject("Panels", &root->GetTransform())->GetTransform();
        popupRoot = &scene.CreateGameObject("Popups", &root->GetTransform())->GetTransform();
        overlayRoot = &scene.CreateGameObject("Overlays", &root->GetTransform())->GetTransform();
        panels = Nav::Panel();
        popups = Nav::Popup();
        overlays = Nav::Overlay();
    }
    // The debug flag is static and would otherwise stay on for whichever test runs next in the
    // process.
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }

    // A view on its own inactive object under parent, defined for contentType in manager.
    template <class V>
    V* AddView(ContentManagerBase* manager, const std::string& contentType, Platform::Transform* parent) {
        // The object is switched off before the view is added, so the view starts closed and is
        // first activated when its manager opens it. The content type serves both as the object's
        // name and as the key under which the manager finds the view.
        Platform::GameObject* go = engine.GetScene().CreateGameObject(contentType, parent);
        go->SetActive(false);
        V* view = go->AddComponent<V>();
        manager->AddDefinition(contentType, view);
        return view;
    }
    TestPanel* AddPanel(const std::string& type, bool reportsOpened = false) {
        TestPanel* panel = AddView<TestPanel>(panels, type, panelRoot);
        panel->reportsOpened = reportsOpened;
        return panel;
    }
    template <class V = PopupView>
    V* AddPopup(const std::string& type, bool withCloseButton = false) {
        V* popup = AddView<V>(popups, type, popupRoot);
        // A test chooses here whether the back button may close this popup, since a press leaves
        // one without a close button open.
        if (withCloseButton) popup->CloseButton = AddButton(popup->GetTransform());
        return popup;
    }
    OverlayView* AddOverlay(const std::string& type, bool withCloseButton = false) {
        OverlayView* overlay = AddView<OverlayView>(overlays, type, overlayRoot);
        if (withCloseButton) overlay->CloseButton = AddButton(overlay->GetTransform());
        return overlay;
    }
    Platform::UI::Button* AddButton(Platform::Transform& parent) {
        return engine.GetScene().CreateGameObject("CloseButton", &parent)->AddComponent<Platform::UI::Button>();
    }

    // Enough frames for `seconds` of time to pass, and one more.
    // Steps until done() holds (at most maxFrames); the number of frames it took, or -1.

    // Exact log lines of one channel.
    std::vector<std::string> Lines(Platform::LogChannel channel) const { return capture.On(channel); }
    // Compares whole lines, prefix included; a partial match does not count.
    bool Logged(Platform::LogChannel channel, const std::string& line) const {
        const auto lines = capture.On(channel);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    size_t Count(Platform::LogChannel channel, const std::string& line) const {
        const auto lines = capture.On(channel);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // Tells whether the object is switched on, which is not the same as being the manager's active
    // view. A popup still preparing its content is active but not open in this sense, and one
    // playing its closing animation is still open.
    bool IsOpen(const ContentBase* view) const { return view->GetGameObject().ActiveSelf(); }

    Platform::EngineLog::Capture capture;
    // These pointers do not own anything: the objects belong to the scene, and destroying the root
    // leaves the ones below it dangling.
    Platform::GameObject* root = nullptr;
    Platform::UI::Canvas* canvas = nullptr;
    Platform::Transform* panelRoot = nullptr;
    Platform::Transform* popupRoot = nullptr;
    Platform::Transform* overlayRoot = nullptr;
    PanelManager* panels = nullptr;
    PopupManager* popups = nullptr;
    OverlayManager* overlays = nullptr;
};

// Records a manager's five events as "Opening:A", "Closed:A", ...
inline void RecordManagerEvents(ContentManagerBase& manager, std::vector<std::string>& log) {
    // The handlers keep a reference to the list, so it has to outlive the last event the manager
    // raises.
    manager.Opening.Subscribe([&log](const std::string& t) { log.push_back("Opening:" + t); });
    manager.ActiveViewChanged.Subscribe([&log](const std::string& t) { log.push_back("ActiveViewChanged:" + t); });
    manager.Opened.Subscribe([&log](const std::string& t) { log.push_back("Opened:" + t); });
    manager.Closing.Subscribe([&log](const std::string& t) { log.push_back("Closing:" + t); });
    manager.Closed.Subscribe([&log](const std::string& t) { log.push_back("Closed:" + t); });
}

} // namespace NavTest
