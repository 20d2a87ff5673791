#include "platform/graphics/Renderer.h"

#include "platform/core/Screen.h"
#include "platform/core/Time.h"

namespace Platform {

RenderSystem& RenderSystem::Attach(std::shared_ptr<IRenderer> renderer) {
    RenderSystem* system = Find();
    if (!system) {
        auto made = std::make_shared<RenderSystem>();
        system = made.get();
        Engine::Get().AddSystem(std::move(made));
    }
    system->_renderer = std::move(renderer);
    return *system;
}

RenderSystem* RenderSystem::Find() {
    Engine* engine = Engine::Current();
    return engine ? engine->GetSystem<RenderSystem>() : nullptr;
}

void RenderSystem::OnRender() {
    if (!_enabled || !_renderer) return;
    _renderer->Render(Screen::width(), Screen::height());
    _lastFrame = Time::FrameCount();
}

} // namespace Platform
