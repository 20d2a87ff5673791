#pragma once
// A small bar over an enemy's head: its share of hit points left, shown while it fights (from
// its activation until it dies). The bar turns to face the main camera every frame; the fill
// keeps its left end and shrinks toward it.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/graphics/MeshRenderer.h"

namespace Game::Scripts::Behaviours {

class EnemyBehaviour;

class EnemyHealthBar : public Platform::Component {
public:
    Platform::Ref<EnemyBehaviour> _enemy;
    Platform::Ref<Platform::MeshRenderer> _background;
    Platform::Ref<Platform::MeshRenderer> _fill; // a unit-wide box, scaled to the share left
    float _width = 0.9f;                         // of a full fill, in world units

    static void DeclareFields(Platform::FieldList<EnemyHealthBar>& f);

    bool Shown() const { return _shown; }
    // 0..1: the fill's share of the bar as last drawn.
    float Share() const { return _share; }

protected:
    void Start() override { Refresh(); }
    void LateUpdate() override { Refresh(); }

private:
    void Refresh();
    void Show(bool show);

    bool _shown = true;
    float _share = 1.0f;
};

} // namespace Game::Scripts::Behaviours
