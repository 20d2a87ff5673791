/*
 * Each kind derives from TutorialBase, overrides Animate for its own hand motion and OnDestroy for
 * its own teardown, and has a private handler that takes the gesture's position. None of them
 * registers fields beyond the inherited ones, so scales, counters and flags start from the
 * defaults written here.
 */
#pragma once
// The five tutorial kinds. Each listens to the gesture events and ends itself once its gesture
// was made. Counters (_tapCounter, _timer) live as long as the component and are never reset, so
// a later play needs only what is still missing.
#include <glm/glm.hpp>

#include "game/ui/TutorialBase.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Tutorials {

class TapTutorial : public TutorialBase {
public:
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    // Inherit brings in the base's HandImage and Text; without it this kind would register no
    // fields at all.
    static void DeclareFields(Platform::FieldList<TapTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnPress(glm::vec3 position);
};

class TapRepeatedlyTutorial : public TutorialBase {
public:
    // Counted over all plays of the component: after 7 presses in one play, 3 more complete the
    // next.
    static constexpr int32_t _REQUIRED_TAP_BEFORE_FINISH = 10;
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    int32_t _tapCounter = 0;
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<TapRepeatedlyTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnPress(glm::vec3 position);
};

class TapAndHoldTutorial : public TutorialBase {
public:
    // Compared with holding summed over all plays: 0.3 s held in one play leaves 0.2 s for the
    // next.
    static constexpr float RequiredHoldSeconds = 0.5f;
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    float _timer = 0.0f;
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<TapAndHoldTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnHold(glm::vec3 position);
};

class ReleaseTutorial : public TutorialBase {
public:
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<ReleaseTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnRelease(glm::vec3 position);
};

class DragTutorial : public TutorialBase {
public:
    static constexpr float MoveAmount = 120.0f;
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<DragTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnDragBegin(glm::vec3 position);
    // The distance is a parameter, so one routine can serve both sides.
    void Swing(float moveAmount, float speedMultiplier);
    // Starts false, as a new component has no drag subscription yet; the other kinds declare no
    // such flag.
    bool _dragSubscribed = false;
};

} // namespace Game::Scripts::Tutorials
