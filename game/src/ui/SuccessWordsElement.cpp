/*
 * Pops up a random word, holds it for a second and shrinks it away. ShootRandomWord chains two
 * tweens: the growing one calls onStartAction when it starts, and its completion starts the
 * shrinking one, which ends with onCompleteAction and switches the word off. A new shot first
 * kills the tweens of the previous one, as both would drive the same scale.
 */
#include "game/ui/SuccessWordsElement.h"

#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Views::Elements {

void SuccessWordsElement::DeclareFields(Platform::FieldList<SuccessWordsElement>& f) {
    f.Add("_successWord", &SuccessWordsElement::_successWord);
    f.Add("_successWords", &SuccessWordsElement::_successWords);
}

void SuccessWordsElement::Start() {
    if (auto* word = _successWord.Get()) word->GetGameObject().SetActive(false);
}

void SuccessWordsElement::ShootRandomWord(std::function<void()> onStartAction, std::function<void()> onCompleteAction) {
    Platform::UI::Text* word = _successWord.Get();
    if (!word) return;
    // An empty list leaves the text as it is, and the animation still plays.
    if (!_successWords.empty()) {
        word->text = _successWords[static_cast<size_t>(Platform::Random::Range(0, static_cast<int32_t>(_successWords.size())))];
    }
    Platform::Transform& t = word->GetTransform();
    t.SetLocalScale({0, 0, 0});
    word->GetGameObject().SetActive(true);
    // The shrinking tween is kept in a field so that a new shot can also stop it during its
    // one-second wait.
    _successWordTween.Kill();
    Platform::Tweens::Kill(&word->GetGameObject());
    Platform::Tweens::Kill(&t);
    Platform::Ref<Platform::UI::Text> ref = word;
    Platform::DOScale(t, glm::vec3(1), 0.5f)
        .SetEase(Platform::Ease::OutBack)
        .OnStart([onStartAction] {
            if (onStartAction) onStartAction();
        })
        .OnComplete([self = Platform::Ref<SuccessWordsElement>(this), ref, onCompleteAction] {
            auto* me = self.Get();
            auto* w = ref.Get();
            // If the element or its word is destroyed during the growth, the chain ends here and
            // onCompleteAction is not called.
            if (!me || !w) return;
            me->_successWordTween = Platform::DOScale(w->GetTransform(), glm::vec3(0), 0.5f)
                                    .SetEase(Platform::Ease::InBack)
                                    .SetDelay(1.0f)
                                    .OnComplete([ref, onCompleteAction] {
                                        if (onCompleteAction) onCompleteAction();
                                        if (auto* w2 = ref.Get()) w2->GetGameObject().SetActive(false);
                                    });
        });
}

} // namespace Game::Scripts::Views::Elements
