#pragma once
// Draws the running engine's draw lists (platform/DrawLists.h) with OpenGL 3.3 core / GLES 3.0,
// into whatever framebuffer is bound (the window's, or the hidden one of a headless run). Per
// frame: clear to the main camera's background, the sky gradient, the meshes (flat or smooth
// shading, one sun, hemisphere ambient), particles as camera-facing soft discs, the vignette,
// then every canvas in sorting order with its images (rounded rectangles and fills from a
// distance function, sprites) and texts (distance-field glyphs, rich-text bold and colour runs,
// a dark outline on light text for readability).
//
// Needs a current GL context from construction to destruction. Every GPU object is built from a
// CPU copy the renderer keeps (meshes from their Mesh, glyphs from the font atlas, sprites from
// their decoded pixels), so OnContextLost() + Rebuild() after a new context restores the picture.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/Renderer.h"

namespace Render {

class FontAtlas;

struct GlRendererOptions {
    std::filesystem::path regularFont; // empty: DejaVu Sans
    std::filesystem::path boldFont;    // empty: DejaVu Sans Bold
    bool textOutline = true;           // dark outline around light text
};

class GlRenderer final : public Platform::IRenderer {
public:
    explicit GlRenderer(GlRendererOptions options = {});
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compiles the shaders and opens the fonts; Render calls it on first use. False with the
    // reason when the GL context cannot run the shaders (missing fonts only stop text, logged).
    bool Initialize(std::string& error);
    bool Initialized() const;

    void Render(int width, int height) override;
    const Platform::RenderStats& Stats() const override;
    void OnContextLost() override;
    bool Rebuild() override;

    // What getting to the first picture took, in milliseconds: the shaders compiled and linked
    // (Initialize), the fonts opened, and the whole first Render (both of those included, and
    // the driver's own compiles of the shaders for the states they are first drawn with).
    struct StartTimes {
        double programsMs = 0, fontsMs = 0, firstRenderMs = 0;
    };
    const StartTimes& StartupTimes() const;

    FontAtlas& Fonts();
    // GPU meshes held now (one per distinct mesh drawn recently).
    size_t CachedMeshCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace Render
