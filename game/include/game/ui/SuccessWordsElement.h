#pragma once
// A praise word that pops up, stays for a second and shrinks away.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/motion/Tween.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Views::Elements {

class SuccessWordsElement : public Platform::Component {
public:
    Platform::Ref<Platform::UI::Text> _successWord;
    // These five words are the default; the list is registered under this name, so it can be
    // replaced.
    std::vector<std::string> _successWords{"Great", "Excellent", "Perfect", "Amazing", "VeryGood"};
    Platform::Tween _successWordTween;

    void ShootRandomWord(std::function<void()> onStartAction, std::function<void()> onCompleteAction);

    static void DeclareFields(Platform::FieldList<SuccessWordsElement>& f);

protected:
    void Start() override;
};

} // namespace Game::Scripts::Views::Elements
