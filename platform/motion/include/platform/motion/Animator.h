#pragma once
// Character poses driven by named parameters. An animator holds a small state machine: parameters
// (float, int, bool, trigger), states that each name a pose (local rotations and positions of
// bones below the animator's object, by name or by a '/' path), and transitions between states on
// parameter conditions. When a transition fires, the bones blend from wherever they are to the new
// pose over the transition's duration; bones that some pose moves but the new one does not list go
// back to where they were before the animator first touched them. Between blends the animator
// leaves the bones alone.
//
// Disabling the component freezes the pose (nothing is evaluated or written); parameters can still
// be set. Parameters are addressed by a hash of their name, computed once:
//
//   static const int s_shooting = Platform::Animator::StringToHash("Shooting");
//   animator->SetBool(s_shooting, true);
//
// In a file:
//   "Animator": {
//     "parameters": [{"name": "Shooting", "type": "Bool"}],
//     "states": [{"name": "Idle", "bones": [{"bone": "Spine", "rotation": [30, 0, 0]}]},
//                {"name": "Shooting", "bones": [{"bone": "Spine", "rotation": [0, 0, 0]},
//                                              {"bone": "Hips", "position": [0, 1, 0], "setPosition": true}]}],
//     "transitions": [{"from": "Idle", "to": "Shooting", "conditions": [{"parameter": "Shooting", "mode": "If"}]},
//                     {"from": "Shooting", "to": "Idle", "conditions": [{"parameter": "Shooting", "mode": "IfNot"}]}]
//   }
// An empty "from" means any state. The first state is the default unless "defaultState" names one.
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"

namespace Platform {

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

constexpr std::array<EnumName<AnimatorParameterType>, 4> EnumNames(AnimatorParameterType) {
    return {{{AnimatorParameterType::Float, "Float"},
             {AnimatorParameterType::Int, "Int"},
             {AnimatorParameterType::Bool, "Bool"},
             {AnimatorParameterType::Trigger, "Trigger"}}};
}
constexpr std::array<EnumName<AnimatorConditionMode>, 6> EnumNames(AnimatorConditionMode) {
    return {{{AnimatorConditionMode::If, "If"},
             {AnimatorConditionMode::IfNot, "IfNot"},
             {AnimatorConditionMode::Greater, "Greater"},
             {AnimatorConditionMode::Less, "Less"},
             {AnimatorConditionMode::Equals, "Equals"},
             {AnimatorConditionMode::NotEqual, "NotEqual"}}};
}

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Bool;
    float defaultValue = 0.0f; // bools and triggers: non-zero is true

    static void DeclareFields(FieldList<AnimatorParameter>& f);
};

// If / IfNot: the bool or trigger is set / clear; the others compare with `threshold`.
struct AnimatorCondition {
    std::string parameter;
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0.0f;

    static void DeclareFields(FieldList<AnimatorCondition>& f);
};

struct AnimatorTransition {
    std::string from; // empty: any state
    std::string to;
    std::vector<AnimatorCondition> conditions; // all must hold
    float duration = 0.25f;                    // seconds of the blend

    static void DeclareFields(FieldList<AnimatorTransition>& f);
};

struct BonePose {
    std::string bone;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // local; Euler degrees in files
    glm::vec3 position{0.0f};                    // local
    bool setRotation = true;
    bool setPosition = false;

    static void DeclareFields(FieldList<BonePose>& f);
};

struct AnimatorState {
    std::string name;
    std::vector<BonePose> bones;

    static void DeclareFields(FieldList<AnimatorState>& f);
};

class Animator : public Component, public ISerializationCallbackReceiver {
public:
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::string defaultState;
    float speed = 1.0f;

    static void DeclareFields(FieldList<Animator>& f);

    ~Animator() override;

    // FNV-1a over the name's bytes (32 bits, as a signed int).
    static constexpr int StringToHash(std::string_view name) {
        uint32_t h = 2166136261u;
        for (char c : name) {
            h ^= static_cast<uint8_t>(c);
            h *= 16777619u;
        }
        return static_cast<int>(h);
    }

    void SetBool(int id, bool value) { Set(id, value ? 1.0f : 0.0f); }
    void SetFloat(int id, float value) { Set(id, value); }
    void SetInteger(int id, int value) { Set(id, static_cast<float>(value)); }
    void SetTrigger(int id) { Set(id, 1.0f); }
    void ResetTrigger(int id) { Set(id, 0.0f); }
    bool GetBool(int id) const { return Get(id) != 0.0f; }
    float GetFloat(int id) const { return Get(id); }
    int GetInteger(int id) const { return static_cast<int>(Get(id)); }

    void SetBool(std::string_view name, bool value) { SetBool(StringToHash(name), value); }
    void SetFloat(std::string_view name, float value) { SetFloat(StringToHash(name), value); }
    void SetInteger(std::string_view name, int value) { SetInteger(StringToHash(name), value); }
    void SetTrigger(std::string_view name) { SetTrigger(StringToHash(name)); }
    void ResetTrigger(std::string_view name) { ResetTrigger(StringToHash(name)); }
    bool GetBool(std::string_view name) const { return GetBool(StringToHash(name)); }
    float GetFloat(std::string_view name) const { return GetFloat(StringToHash(name)); }
    int GetInteger(std::string_view name) const { return GetInteger(StringToHash(name)); }

    bool HasParameter(int id) const;
    // Empty before the first evaluation.
    const std::string& CurrentStateName() const;
    bool IsInTransition() const { return _blending; }

    // Evaluates transitions and advances the blend by dt (times `speed`); the animator system
    // calls it once per frame for every enabled animator.
    void Evaluate(float dt);
    // Re-reads the description (states, transitions, parameters) and the bones after editing it
    // at run time; parameter values start again from their defaults.
    void Rebind() { _built = false; }

    void OnBeforeSerialize() override {}
    void OnAfterDeserialize() override { _built = false; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct Param {
        int hash;
        AnimatorParameterType type;
        float value;
    };
    struct Bone {
        std::string name;
        Ref<Transform> transform;
        glm::quat restRotation{1, 0, 0, 0}, fromRotation{1, 0, 0, 0}, toRotation{1, 0, 0, 0};
        glm::vec3 restPosition{0.0f}, fromPosition{0.0f}, toPosition{0.0f};
        bool animatesRotation = false, animatesPosition = false;
    };
    struct Target {
        size_t bone;
        glm::quat rotation;
        glm::vec3 position;
        bool setRotation, setPosition;
    };
    struct State {
        std::string name;
        std::vector<Target> targets;
    };
    struct Condition {
        size_t param;
        AnimatorConditionMode mode;
        float threshold;
    };
    struct Transition {
        int from; // -1: any
        size_t to;
        std::vector<Condition> conditions;
        float duration;
    };

    void Set(int id, float value);
    float Get(int id) const;
    Param* FindParam(int id);
    const Param* FindParam(int id) const;
    void Build();
    // Index into _bones, or SIZE_MAX when no such bone exists below this object.
    size_t BoneIndex(const std::string& name);
    Transform* FindBone(std::string_view name) const;
    bool Holds(const Transition& t) const;
    void Enter(size_t state, float duration);
    void Apply(float weight);
    void WarnOnce(int hash, std::string_view what) const;

    bool _built = false;
    std::vector<Param> _params;
    std::vector<Bone> _bones;
    std::vector<State> _states;
    std::vector<Transition> _transitions;
    int _current = -1;
    bool _blending = false;
    float _blendElapsed = 0.0f;
    float _blendDuration = 0.0f;
    mutable std::vector<int> _warned;
};

// Evaluates every enabled animator once per frame, after the routines and before LateUpdate.
class AnimatorSystem final : public EngineSystem {
public:
    void OnAfterUpdate() override;
    int Order() const override { return SystemOrder::Animators; }
    void Register(Animator* animator);
    void Unregister(Animator* animator);

private:
    std::vector<Animator*> _animators;
};

} // namespace Platform
