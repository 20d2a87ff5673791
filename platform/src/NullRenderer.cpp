/*
 * Builds the draw lists for a frame and counts their contents without drawing anything. The
 * statistics start afresh on each call, while _frames keeps adding up.
 */
#include "platform/NullRenderer.h"

#include "platform/core/Time.h"

namespace Platform {

void NullRenderer::Render(int width, int height) {
    ++_frames;
    _width = width;
    _height = height;
    // Must precede the counting below, which reads these lists.
    _lists.Build(width, height);
    _stats = RenderStats{};
    _stats.frame = Time::FrameCount();
    const SceneDrawList& scene = _lists.scene;
    _stats.sky = scene.Sky() != nullptr;
    _stats.meshes = static_cast<int>(scene.Meshes().size());
    _stats.particles = static_cast<int>(scene.Particles().size());
    _stats.vignette = scene.Vignette().intensity > 0;
    // As the GL renderer skips them: clear images, empty fills and texts without characters.
    for (const UI::UIDrawItem& item : _lists.ui.Items()) {
        if (item.kind == UI::UIDrawKind::Rect) {
            // Written as a negated comparison so that a NaN fill amount counts as empty too.
            const bool emptyFill = item.imageType == UI::ImageType::Filled && !(item.fillAmount > 0);
            if (item.color.a > 0 && !emptyFill) ++_stats.uiRects;
        } else if (!item.runs.empty()) {
            ++_stats.uiTexts;
        }
    }
}

} // namespace Platform
