#pragma once
// The player's health on the HUD: a bar (and its number) that follows the hit points of the
// player of the level being played. It shows during a fight and from the first hit on; between
// levels and before any fight it is hidden. Like the tap meter it stays on an active object and
// shows and hides by switching its graphics' drawing.
#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Views::Elements {

class PlayerHealthElement : public Platform::Component {
public:
    Platform::Ref<Platform::UI::Image> _fill; // a filled image: its fill amount is the share left
    Platform::Ref<Platform::UI::Text> _hpText;
    Platform::Color _color{0.36f, 0.85f, 0.42f, 1.0f};
    Platform::Color _lowColor{0.93f, 0.26f, 0.21f, 1.0f};
    float _lowShare = 0.3f; // at or below this share the fill takes the low colour

    static void DeclareFields(Platform::FieldList<PlayerHealthElement>& f);

    bool Shown() const { return _shown; }
    float Share() const { return _share; }

protected:
    void Awake() override;
    void Update() override { Refresh(); }

private:
    void Refresh();
    void Show(bool show);

    Platform::Ref<Platform::UI::Image> _selfImage;
    bool _shown = true;
    float _share = 1.0f;
    int32_t _shownHp = -1;
};

} // namespace Game::Scripts::Views::Elements
