// Rendered frame rate of a level's worth of scene at phone resolution, off-screen on the CPU GL
// (Mesa llvmpipe): ~200 buildings and poles along a track, three particle effects and a full HUD
// of 26 images and 11 texts. The phone budget is 60 fps; the goal is at least twice that on one
// core and 200 fps on two. llvmpipe rasterises on LP_NUM_THREADS threads (default: one per CPU):
// bench/run pins the program with taskset and sets LP_NUM_THREADS to the cores it gets; the row
// names the number of CPUs the process may run on. Also counted: C++ allocations (operator new) per
// rendered frame on the main thread, engine step included, and the CPU time a frame of all the
// process's threads: on a machine busy with other work the frame rate drops with the share of the
// CPUs the program gets, its CPU time much less.
//
//   renderer                    the ROW lines for bench/run
//   renderer --screenshot FILE  also writes a picture of the scene
//   renderer --frames N         one round of N frames (short runs under callgrind, which then
//                               writes the measured frames' counts as a part file of their own)
//   renderer --compare FILE     compares the last frame with a picture written by --screenshot
//                               (of the same --frames): the count of differing pixels and the
//                               largest difference of a channel; exit status 1 when any differ
//
// The scene is the same for a number of frames on any run, so a picture taken before a change to
// the renderer and one after show what the change did to the pixels.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <stb_image.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/Rendering.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"

std::atomic<long> allocations{0};

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace Platform;
using namespace Platform::UI;

constexpr int Width = 720, Height = 1280;
int Rounds = 7;
int FramesPerRound = 60;
constexpr float Frame = 1.0f / 60.0f;

const Color Palette[] = {{0.98f, 0.42f, 0.36f}, {0.99f, 0.78f, 0.29f}, {0.36f, 0.78f, 0.55f},
                         {0.30f, 0.62f, 0.95f}, {0.67f, 0.49f, 0.93f}, {0.96f, 0.96f, 0.94f}};

MeshRenderer* AddMesh(Scene& scene, PrimitiveType type, glm::vec3 at, glm::vec3 size, const Color& color) {
    GameObject* go = scene.CreateGameObject("mesh");
    go->GetTransform().SetPosition(at);
    auto* filter = go->AddComponent<MeshFilter>();
    filter->primitive = type;
    filter->size = size;
    filter->segments = 12;
    auto* r = go->AddComponent<MeshRenderer>();
    r->material = Material::Lit(color);
    return r;
}

void AddParticles(Scene& scene, glm::vec3 at, const Color& color, float size, float speed) {
    GameObject* go = scene.CreateGameObject("fx");
    go->GetTransform().SetPosition(at);
    go->GetTransform().SetEulerAngles({-90, 0, 0}); // emit upwards
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->main.startColor = color;
    ps->main.startSize = size;
    ps->main.startSpeed = speed;
    ps->main.startLifetime = 2.5f;
    ps->main.simulationSpace = ParticleSystemSimulationSpace::World;
    ps->emission.rateOverTime = 80;
    ps->colorOverLifetime.enabled = true;
    ps->sizeOverLifetime.enabled = true;
    ps->sizeOverLifetime.start = 1;
    ps->sizeOverLifetime.end = 0.3f;
    ps->Play();
}

RectTransform* AddRect(Scene& scene, Transform& parent, glm::vec2 anchor, glm::vec2 at, glm::vec2 size) {
    GameObject* go = scene.CreateGameObject("ui", &parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = anchor;
    rt->anchoredPosition = at;
    rt->sizeDelta = size;
    return rt;
}

Image* AddImage(Scene& scene, Transform& parent, glm::vec2 anchor, glm::vec2 at, glm::vec2 size, Color color, float radius) {
    auto* image = AddRect(scene, parent, anchor, at, size)->GetGameObject().AddComponent<Image>();
    image->color = color;
    image->cornerRadius = radius;
    return image;
}

Text* AddText(Scene& scene, Transform& parent, glm::vec2 anchor, glm::vec2 at, glm::vec2 size, const char* text, int fontSize,
              Color color) {
    auto* t = AddRect(scene, parent, anchor, at, size)->GetGameObject().AddComponent<Text>();
    t->text = text;
    t->fontSize = fontSize;
    t->color = color;
    t->alignment = TextAnchor::MiddleCenter;
    return t;
}

void BuildScene(Scene& scene) {
    RenderSettings::SetSkybox(Material::SkyGradient({0.25f, 0.55f, 0.98f}, {0.85f, 0.93f, 1.0f}, {0.95f, 0.88f, 0.78f}));
    GameObject* cam = scene.CreateGameObject("Main Camera");
    cam->SetTag("MainCamera");
    cam->GetTransform().SetPosition({0, 9, -14});
    cam->GetTransform().LookAt({0, 2, 18});
    cam->AddComponent<Camera>()->fieldOfView = 60;
    GameObject* sun = scene.CreateGameObject("Sun");
    sun->GetTransform().SetEulerAngles({50, -35, 0});
    sun->AddComponent<Light>()->intensity = 0.8f;

    AddMesh(scene, PrimitiveType::Plane, {0, 0, 90}, {60, 1, 220}, {0.55f, 0.78f, 0.45f});
    AddMesh(scene, PrimitiveType::Box, {0, 0.05f, 90}, {6, 0.1f, 220}, {0.32f, 0.34f, 0.40f});
    int objects = 2;
    for (int i = 0; objects < 200; ++i) {
        const float z = static_cast<float>(i) * 2.2f;
        for (float side : {-1.0f, 1.0f}) {
            const Color& c = Palette[(i * 7 + (side > 0 ? 3 : 0)) % 6];
            if (i % 5 == 4) {
                AddMesh(scene, PrimitiveType::Cylinder, {side * 6.5f, 1.5f, z}, {1.2f, 1.5f, 1.2f}, c);
            } else {
                const float h = 3.0f + static_cast<float>((i * 13 + (side > 0 ? 5 : 0)) % 9);
                AddMesh(scene, PrimitiveType::Box, {side * (8.0f + static_cast<float>(i % 3)), h * 0.5f, z}, {3.5f, h, 1.8f}, c);
            }
            ++objects;
        }
    }
    AddMesh(scene, PrimitiveType::Box, {0, 0.7f, 2}, {1.8f, 1.0f, 3.6f}, {0.95f, 0.25f, 0.3f}); // the car

    AddParticles(scene, {0.6f, 0.6f, 0.2f}, {0.85f, 0.85f, 0.9f, 0.8f}, 0.6f, 1.5f);  // exhaust
    AddParticles(scene, {-3, 0.5f, 12}, {1.0f, 0.85f, 0.2f, 1.0f}, 0.25f, 4.0f);       // sparks
    AddParticles(scene, {3, 4, 20}, {1.0f, 0.4f, 0.7f, 1.0f}, 0.4f, 3.0f);             // confetti

    auto* canvas = scene.CreateGameObject("HUD")->AddComponent<Canvas>();
    Transform& root = canvas->GetTransform();
    const glm::vec2 top{0.5f, 1.0f}, bottom{0.5f, 0.0f};
    AddImage(scene, root, top, {0, -90}, {1080, 180}, {0.1f, 0.12f, 0.2f, 0.55f}, 0);
    AddImage(scene, root, {1, 1}, {-200, -90}, {300, 100}, {0.1f, 0.1f, 0.15f, 0.8f}, 50);
    AddImage(scene, root, {1, 1}, {-310, -90}, {80, 80}, {1.0f, 0.8f, 0.2f}, 40);
    AddText(scene, root, {1, 1}, {-180, -90}, {220, 90}, "12.3K", 56, Color::White());
    AddText(scene, root, top, {0, -90}, {500, 120}, "<b>LEVEL 7</b>", 72, Color::White());
    for (int i = 0; i < 10; ++i) { // progress pips
        Image* pip = AddImage(scene, root, top, {-270.0f + 60.0f * static_cast<float>(i), -210}, {44, 44},
                              i < 6 ? Color(0.3f, 0.85f, 0.5f) : Color(1, 1, 1, 0.5f), 22);
        (void)pip;
    }
    Image* meter = AddImage(scene, root, {0.5f, 0.5f}, {0, -200}, {300, 300}, {1.0f, 0.55f, 0.15f}, 150);
    meter->type = ImageType::Filled;
    meter->fillMethod = FillMethod::Radial360;
    meter->fillOrigin = FillOrigin::RadialTop;
    meter->SetFillAmount(0.7f);
    AddImage(scene, root, {0.5f, 0.5f}, {0, -200}, {200, 200}, {0.1f, 0.12f, 0.2f, 0.8f}, 100);
    AddText(scene, root, {0.5f, 0.5f}, {0, -200}, {200, 120}, "<b>x5</b>", 64, Color::White());
    for (int i = 0; i < 6; ++i) { // score platforms
        const float x = -450.0f + 180.0f * static_cast<float>(i);
        AddImage(scene, root, bottom, {x, 420}, {160, 90}, Palette[i], 24);
        AddText(scene, root, bottom, {x, 420}, {160, 90}, i % 2 ? "<b>x3</b>" : "x2", 48, Color::Black());
    }
    AddImage(scene, root, bottom, {0, 200}, {760, 160}, {0.02f, 0.81f, 0.33f}, 80);
    AddText(scene, root, bottom, {0, 200}, {760, 160}, "<b>Tap and Hold to Shoot!</b>", 60, Color::White());
    AddImage(scene, root, bottom, {300, 620}, {140, 140}, {1, 1, 1, 0.9f}, 70);
    AddImage(scene, root, bottom, {-300, 620}, {140, 140}, {1, 1, 1, 0.9f}, 70);
    AddImage(scene, root, {0, 1}, {110, -90}, {120, 100}, {0.1f, 0.1f, 0.15f, 0.8f}, 30);
    AddImage(scene, root, {0.5f, 0.5f}, {0, 300}, {700, 130}, {1, 1, 1, 0.85f}, 65);
    AddText(scene, root, {0.5f, 0.5f}, {0, 300}, {700, 130}, "<color=#02CE55><b>Perfect</b></color>", 72, Color::Black());
}

int AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Pixels of the picture that differ from the PNG file, and the largest difference of a channel;
// false with the reason when the file cannot be read or has another size.
bool Compare(const Render::Picture& picture, const char* file, long& differing, int& largest, std::string& error) {
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(file, &w, &h, &n, 3);
    if (!pixels) {
        error = std::string("cannot read ") + file + ": " + stbi_failure_reason();
        return false;
    }
    differing = 0;
    largest = 0;
    const bool sameSize = w == picture.width && h == picture.height;
    if (sameSize)
        for (size_t i = 0; i < picture.rgb.size(); i += 3) {
            int worst = 0;
            for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(pixels[i + c]) - int(picture.rgb[i + c])));
            differing += worst > 0;
            largest = std::max(largest, worst);
        }
    stbi_image_free(pixels);
    if (!sameSize) error = std::string(file) + " is " + std::to_string(w) + "x" + std::to_string(h) + ", not the frame's size";
    return sameSize;
}

// User and system time of all the process's threads so far.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const char* screenshot = nullptr;
    const char* compare = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) screenshot = argv[++i];
        else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) compare = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            Rounds = 1;
            FramesPerRound = std::max(1, std::atoi(argv[++i]));
        }

    const int cpus = AllowedCpus();
    char figure[96];
    std::snprintf(figure, sizeof figure, "render: reference scene 720x1280 fps, %d CPU%s", cpus, cpus == 1 ? "" : "s");
    // One core: twice the phone's 60 fps; two or more: 200 fps.
    const char* target = cpus == 1 ? ">= 2" : ">= 3.33";
    std::string error;
    auto window = Render::GlWindow::OpenOffscreen(Width, Height, error);
    if (!window) {
        std::fprintf(stderr, "render: no GL context: %s\n", error.c_str());
        std::printf("ROW\t%s\t-\t60\t-\t%s\n", figure, target);
        return 0;
    }
    double fps = 0, allocationsPerFrame = 0, cpuMsPerFrame = 0;
    int status = 0;
    {
        Engine engine;
        Screen::SetResolution(Width, Height);
        BuildScene(engine.GetScene());
        auto renderer = std::make_shared<Render::GlRenderer>();
        RenderSystem::Attach(renderer);
        for (int i = 0; i < 30; ++i) engine.Step(Frame); // shaders, glyphs, meshes, particles running
        window->Finish();
        std::vector<double> rounds;
        const long allocationsBefore = allocations.load();
        const double cpuBefore = CpuSeconds();
        CALLGRIND_ZERO_STATS; // under callgrind, a dump of the measured frames alone
        for (int r = 0; r < Rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            // As the program's frames go: each frame sent to the rasteriser as it ends, the
            // next one's main-thread work done while it rasterises; the round ends when its
            // last frame is finished.
            for (int f = 0; f < FramesPerRound; ++f) {
                engine.Step(Frame);
                window->EndFrame();
            }
            window->Finish();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rounds.push_back(FramesPerRound / seconds);
        }
        CALLGRIND_DUMP_STATS_AT("measured frames");
        fps = Median(rounds);
        allocationsPerFrame = static_cast<double>(allocations.load() - allocationsBefore) / (Rounds * FramesPerRound);
        cpuMsPerFrame = (CpuSeconds() - cpuBefore) * 1000.0 / (Rounds * FramesPerRound);
        const Platform::RenderStats& stats = renderer->Stats();
        std::fprintf(stderr, "render: %d meshes, %d particles, %d images, %d texts (%d glyphs), %d draw calls: %.1f fps\n",
                     stats.meshes, stats.particles, stats.uiRects, stats.uiTexts, stats.glyphs, stats.drawCalls, fps);
        if (screenshot || compare) {
            const Render::Picture p = Render::ReadFramebuffer(Width, Height);
            if (screenshot && !Render::WritePng(screenshot, p, error)) std::fprintf(stderr, "render: %s\n", error.c_str());
            long differing = 0;
            int largest = 0;
            if (compare && !Compare(p, compare, differing, largest, error)) {
                std::fprintf(stderr, "render: %s\n", error.c_str());
                status = 1;
            } else if (compare) {
                std::fprintf(stderr, "render: %ld of %d pixels differ from %s, by at most %d\n", differing, Width * Height,
                             compare, largest);
                if (differing > 0) status = 1;
            }
        }
        engine.Shutdown(false);
    }
    std::printf("ROW\t%s\t%.1f\t60\t%.2f\t%s\n", figure, fps, fps / 60.0, target);
    std::printf("ROW\trender: CPU ms a frame (all threads), %d CPU%s\t%.2f\t-\t-\t-\n", cpus, cpus == 1 ? "" : "s",
                cpuMsPerFrame);
    if (cpus == 1) std::printf("ROW\trender: C++ allocations per frame\t%.1f\t-\t-\t-\n", allocationsPerFrame);
    return status;
}
