#pragma once
// A renderer that draws nothing: it builds the same draw lists as the GL renderer and counts what
// they ask for (meshes, particles, sky, vignette, images, texts), for tests and runs without GL.
// Glyphs and draw calls stay 0: there is no font and no GPU.
#include <cstdint>

#include "platform/DrawLists.h"
#include "platform/graphics/Renderer.h"

namespace Platform {

class NullRenderer final : public IRenderer {
public:
    void Render(int width, int height) override;
    const RenderStats& Stats() const override { return _stats; }
    int64_t FramesRendered() const { return _frames; }
    int LastWidth() const { return _width; }
    int LastHeight() const { return _height; }
    // The lists of the last Render.
    const DrawLists& Lists() const { return _lists; }

private:
    DrawLists _lists;
    RenderStats _stats;
    int64_t _frames = 0;
    int _width = 0;
    int _height = 0;
};

} // namespace Platform
