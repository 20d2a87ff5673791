#pragma once
// Everything a renderer draws in one frame, as CPU data: the 3D scene's list (graphics layer) and
// the canvas UI's list (ui layer). The two layers do not see each other, so the lists meet here;
// every renderer builds them at the start of its Render and draws from them alone.
#include "platform/graphics/SceneDrawList.h"
#include "platform/ui/UIRenderList.h"

namespace Platform {

struct DrawLists {
    SceneDrawList scene;
    UI::UIRenderList ui;

    // For a target of width x height pixels.
    void Build(int width, int height) {
        scene.Build(width, height);
        ui.Build();
    }
};

} // namespace Platform
