/*
 * Holds the attached renderer and, while enabled, lets it draw at the current screen size and then
 * notes the frame number; without a renderer nothing happens.
 */
#include "platform/graphics/Renderer.h"

#include "platform/core/Screen.h"
#include "platform/core/Time.h"

namespace Platform {

RenderSystem& RenderSystem::Attach(std::shared_ptr<IRenderer> renderer) {
    RenderSystem& system = System<RenderSystem>();
    system._renderer = std::move(renderer);
    return system;
}

void RenderSystem::OnRender() {
    if (!_enabled || !_renderer) return;
    _renderer->Render(Screen::width(), Screen::height());
    _lastFrame = Time::FrameCount();
}

} // namespace Platform
