#pragma once
// The seam between the engine and whatever draws it. A renderer draws the running engine's frame
// from its draw lists: the 3D scene's (SceneDrawList: sky, the meshes the main camera sees,
// particles, the vignette) and the canvas UI's (UI::UIRenderList, every canvas in sorting order).
// The GL renderer lives in the `render` library; tests use the NullRenderer (platform/NullRenderer.h),
// which builds the same lists and counts them; headless runs without pictures attach none.
//
//   auto renderer = std::make_shared<Render::GlRenderer>();   // or NullRenderer
//   Platform::RenderSystem::Attach(renderer);                 // draws in the render phase
//
// Renderers keep CPU copies of everything they upload, so after the GPU context was lost
// (phones drop it when the app goes to the background) OnContextLost() + Rebuild() restore the
// same picture.
#include <cstdint>
#include <memory>

#include "platform/core/Engine.h"

namespace Platform {

struct RenderStats {
    int64_t frame = 0;       // engine frame of the last Render (0: none yet)
    int meshes = 0;          // mesh renderers drawn
    int particles = 0;       // particles drawn
    int uiRects = 0;         // images drawn
    int uiTexts = 0;         // texts drawn
    int glyphs = 0;          // glyph quads drawn
    int drawCalls = 0;
    bool sky = false;        // the sky gradient was drawn
    bool vignette = false;   // the vignette was drawn
};

class IRenderer {
public:
    virtual ~IRenderer() = default;
    // Builds the running engine's draw lists and draws them into the current target of width x
    // height pixels.
    virtual void Render(int width, int height) = 0;
    virtual const RenderStats& Stats() const = 0;
    // The GPU context is gone: forget every GPU object (without touching the dead context).
    virtual void OnContextLost() {}
    // A new context is current: upload everything again from the CPU copies. False when that
    // failed (the reason is on the engine log).
    virtual bool Rebuild() { return true; }
};

// Calls the attached renderer in the engine's render phase with the Screen's size. Rendering
// can be switched off per frame (headless runs draw only the frames they capture).
class RenderSystem final : public EngineSystem {
public:
    // Attaches a renderer to the running engine (replacing the one attached before).
    static RenderSystem& Attach(std::shared_ptr<IRenderer> renderer);

    IRenderer* Renderer() const { return _renderer.get(); }
    void SetEnabled(bool enabled) { _enabled = enabled; }
    bool Enabled() const { return _enabled; }
    // The engine frame drawn last (0: none).
    int64_t LastRenderedFrame() const { return _lastFrame; }

    void OnRender() override;
    int Order() const override { return SystemOrder::Render; }

private:
    std::shared_ptr<IRenderer> _renderer;
    bool _enabled = true;
    int64_t _lastFrame = 0;
};

} // namespace Platform
