/*
 * Compiles declared parameters, states and transitions into tables linked by index, then moves
 * bones' local rotation and position from one state's pose to the next. AnimatorSystem evaluates
 * the registered animators after the update, so values the game has stored by then are seen in the
 * same step. An evaluation builds the tables if needed, enters a start state, takes at most one
 * transition and advances the running blend. Parameter values are the shared state: Set writes
 * them, Holds reads them, and a fired transition clears its triggers.
 */
#include "platform/motion/Animator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

namespace Platform {

void AnimatorParameter::DeclareFields(FieldList<AnimatorParameter>& f) {
    f.Add("name", &AnimatorParameter::name);
    f.Add("type", &AnimatorParameter::type);
    f.Add("defaultValue", &AnimatorParameter::defaultValue);
}

void AnimatorCondition::DeclareFields(FieldList<AnimatorCondition>& f) {
    f.Add("parameter", &AnimatorCondition::parameter);
    f.Add("mode", &AnimatorCondition::mode);
    f.Add("threshold", &AnimatorCondition::threshold);
}

void AnimatorTransition::DeclareFields(FieldList<AnimatorTransition>& f) {
    f.Add("from", &AnimatorTransition::from);
    f.Add("to", &AnimatorTransition::to);
    f.Add("conditions", &AnimatorTransition::conditions);
    f.Add("duration", &AnimatorTransition::duration);
}

void BonePose::DeclareFields(FieldList<BonePose>& f) {
    f.Add("bone", &BonePose::bone);
    f.Add("rotation", &BonePose::rotation);
    f.Add("position", &BonePose::position);
    f.Add("setRotation", &BonePose::setRotation);
    f.Add("setPosition", &BonePose::setPosition);
}

void AnimatorState::DeclareFields(FieldList<AnimatorState>& f) {
    f.Add("name", &AnimatorState::name);
    f.Add("bones", &AnimatorState::bones);
}

// Only the authored data is declared here; Build derives the runtime tables from it.
void Animator::DeclareFields(FieldList<Animator>& f) {
    f.Add("parameters", &Animator::parameters);
    f.Add("states", &Animator::states);
    f.Add("transitions", &Animator::transitions);
    f.Add("defaultState", &Animator::defaultState);
    f.Add("speed", &Animator::speed);
}

namespace {

// Returned by BoneIndex for a bone that cannot be used; no index into _bones can reach this value.
constexpr size_t NoBone = SIZE_MAX;

// Depth first: a child's whole subtree is searched before its next sibling, so with duplicate
// names the first in that order wins. The root itself is not tested.
Transform* FindBelow(Transform& root, std::string_view name) {
    for (Transform* child : root.Children()) {
        if (child->GetGameObject().Name() == name) return child;
        if (Transform* found = FindBelow(*child, name)) return found;
    }
    return nullptr;
}

} // namespace

// The system keeps raw pointers, so an animator must leave its list before it dies. Unregistering
// one that OnDisable already removed does nothing.
Animator::~Animator() {
    if (AnimatorSystem* system = FindSystem<AnimatorSystem>()) system->Unregister(this);
}

void Animator::OnEnable() { System<AnimatorSystem>().Register(this); }

void Animator::OnDisable() {
    if (AnimatorSystem* system = FindSystem<AnimatorSystem>()) system->Unregister(this);
}

// Keyed by hash, so a missing parameter that is read every frame logs a single line. Build leaves
// the list alone, so a rebuild does not repeat the warning.
void Animator::WarnOnce(int hash, std::string_view what) const {
    if (std::find(_warned.begin(), _warned.end(), hash) != _warned.end()) return;
    _warned.push_back(hash);
    EngineLog::Warning("Animator on \"" + GetGameObject().Name() + "\": " + std::string(what));
}

// Builds first, so a Set made before the first evaluation lands in the real table instead of being
// wiped by a later first Build. The pointer is good only until the next Build, which clears
// _params.
Animator::Param* Animator::FindParam(int id) {
    if (!_built) Build();
    for (Param& p : _params)
        if (p.hash == id) return &p;
    return nullptr;
}

const Animator::Param* Animator::FindParam(int id) const {
    // Building is lazy; a read before the first evaluation still sees the declared defaults.
    return const_cast<Animator*>(this)->FindParam(id);
}

bool Animator::HasParameter(int id) const { return FindParam(id) != nullptr; }

void Animator::Set(int id, float value) {
    if (Param* p = FindParam(id)) {
        p->value = value;
        return;
    }
    WarnOnce(id, "no parameter with hash " + std::to_string(id));
}

float Animator::Get(int id) const {
    if (const Param* p = FindParam(id)) return p->value;
    WarnOnce(id, "no parameter with hash " + std::to_string(id));
    return 0.0f;
}

// Returns a reference, so the case without a current state needs a static string that outlives the
// call.
const std::string& Animator::CurrentStateName() const {
    static const std::string none;
    return _current >= 0 && static_cast<size_t>(_current) < _states.size() ? _states[_current].name : none;
}

// A name with a slash is handed to Transform::Find as a path. A plain name is searched below this
// object first, and the object itself is the last choice.
Transform* Animator::FindBone(std::string_view name) const {
    Transform& self = GetTransform();
    if (name.find('/') != std::string_view::npos) return self.Find(name);
    if (Transform* found = FindBelow(self, name)) return found;
    return GetGameObject().Name() == name ? &self : nullptr;
}

size_t Animator::BoneIndex(const std::string& name) {
    // A known bone keeps its entry, and with it the rest pose taken at first sight. Capturing
    // again on a rebuild would record an animated pose as the rest pose. An entry whose transform
    // is gone yields NoBone.
    for (size_t i = 0; i < _bones.size(); ++i)
        if (_bones[i].name == name) return _bones[i].transform ? i : NoBone;
    Transform* t = FindBone(name);
    if (!t) {
        EngineLog::Warning("Animator on \"" + GetGameObject().Name() + "\": no bone \"" + name + "\"");
        return NoBone;
    }
    Bone bone;
    bone.name = name;
    bone.transform = t;
    // The pose the bone had before the animator moved it; poses that do not list it go back here.
    bone.restRotation = bone.fromRotation = bone.toRotation = t->LocalRotation();
    bone.restPosition = bone.fromPosition = bone.toPosition = t->LocalPosition();
    _bones.push_back(std::move(bone));
    return _bones.size() - 1;
}

// The order matters: transitions store indices into _params and _states, so both tables must be
// complete first. Parameter values return to their defaults, while _bones is kept.
void Animator::Build() {
    // Remembered by name because the index may point at another state once _states is refilled.
    const std::string currentName = CurrentStateName();
    _built = true; // before anything that reads parameters
    const std::string owner = "Animator on \"" + GetGameObject().Name() + "\": ";

    _params.clear();
    for (const AnimatorParameter& p : parameters) {
        const int hash = StringToHash(p.name);
        if (std::any_of(_params.begin(), _params.end(), [&](const Param& q) { return q.hash == hash; })) {
            EngineLog::Warning(owner + "parameter \"" + p.name + "\" is declared twice");
            continue;
        }
        _params.push_back({hash, p.type, std::isfinite(p.defaultValue) ? p.defaultValue : 0.0f});
    }

    // The flags are gathered again over all states below. A bone that no state poses any more
    // stays in the list but is no longer written.
    for (Bone& b : _bones) b.animatesRotation = b.animatesPosition = false;
    _states.clear();
    for (const AnimatorState& s : states) {
        State state;
        state.name = s.name;
        for (const BonePose& pose : s.bones) {
            const size_t bone = BoneIndex(pose.bone);
            if (bone == NoBone) continue;
            state.targets.push_back({bone, pose.rotation, pose.position, pose.setRotation, pose.setPosition});
            _bones[bone].animatesRotation |= pose.setRotation;
            _bones[bone].animatesPosition |= pose.setPosition;
        }
        _states.push_back(std::move(state));
    }

    auto stateIndex = [&](const std::string& name) -> int {
        for (size_t i = 0; i < _states.size(); ++i)
            if (_states[i].name == name) return static_cast<int>(i);
        return -1;
    };
    _transitions.clear();
    for (const AnimatorTransition& t : transitions) {
        Transition tr;
        tr.from = t.from.empty() ? -1 : stateIndex(t.from);
        const int to = stateIndex(t.to);
        // An index of -1 means any state, but stateIndex also returns -1 for an unknown name.
        // Testing the text as well keeps a misspelt source from turning into an any-state
        // transition.
        if ((!t.from.empty() && tr.from < 0) || to < 0) {
            EngineLog::Warning(owner + "transition \"" + t.from + "\" -> \"" + t.to + "\" names an unknown state");
            continue;
        }
        tr.to = static_cast<size_t>(to);
        tr.duration = std::isfinite(t.duration) ? std::max(0.0f, t.duration) : 0.0f;
        bool ok = true;
        for (const AnimatorCondition& c : t.conditions) {
            const int hash = StringToHash(c.parameter);
            auto it = std::find_if(_params.begin(), _params.end(), [&](const Param& p) { return p.hash == hash; });
            if (it == _params.end()) {
                EngineLog::Warning(owner + "transition \"" + t.from + "\" -> \"" + t.to + "\" tests unknown parameter \"" +
                                   c.parameter + "\"");
                // The whole transition is dropped, since leaving out just this condition would let
                // it fire more easily than declared.
                ok = false;
                break;
            }
            tr.conditions.push_back({static_cast<size_t>(it - _params.begin()), c.mode, c.threshold});
        }
        if (ok) _transitions.push_back(std::move(tr));
    }

    // If the state no longer exists this gives -1, and the next Evaluate enters the start state.
    _current = currentName.empty() ? -1 : stateIndex(currentName);
    _blending = false;
}

// The conditions are joined by "and", so a transition without conditions holds at once.
bool Animator::Holds(const Transition& t) const {
    for (const Condition& c : t.conditions) {
        const float v = _params[c.param].value;
        bool holds = false;
        switch (c.mode) {
        case AnimatorConditionMode::If: holds = v != 0.0f; break;
        case AnimatorConditionMode::IfNot: holds = v == 0.0f; break;
        case AnimatorConditionMode::Greater: holds = v > c.threshold; break;
        case AnimatorConditionMode::Less: holds = v < c.threshold; break;
        case AnimatorConditionMode::Equals: holds = v == c.threshold; break;
        case AnimatorConditionMode::NotEqual: holds = v != c.threshold; break;
        }
        if (!holds) return false;
    }
    return true;
}

// The blend starts from the pose the bones have now, not from the old state's targets, so
// interrupting a blend halfway causes no jump.
void Animator::Enter(size_t state, float duration) {
    _current = static_cast<int>(state);
    for (Bone& b : _bones) {
        if (const Transform* t = b.transform.Get()) {
            b.fromRotation = t->LocalRotation();
            b.fromPosition = t->LocalPosition();
        }
        // Start from the rest pose, then overwrite what the state sets; a bone or channel it
        // leaves out thus blends back to rest.
        b.toRotation = b.restRotation;
        b.toPosition = b.restPosition;
    }
    for (const Target& target : _states[state].targets) {
        Bone& b = _bones[target.bone];
        if (target.setRotation) b.toRotation = target.rotation;
        if (target.setPosition) b.toPosition = target.position;
    }
    _blendElapsed = 0.0f;
    _blendDuration = duration;
    _blending = duration > 0.0f;
    // A zero duration takes the pose immediately and never reaches the division by _blendDuration
    // in Evaluate.
    if (!_blending) Apply(1.0f);
}

// Writes only the channels that some state animates, so game code may move the others freely.
void Animator::Apply(float weight) {
    for (Bone& b : _bones) {
        Transform* t = b.transform.Get();
        if (!t) continue;
        if (b.animatesRotation) t->SetLocalRotation(glm::slerp(b.fromRotation, b.toRotation, weight));
        if (b.animatesPosition) t->SetLocalPosition(glm::mix(b.fromPosition, b.toPosition, weight));
    }
}

void Animator::Evaluate(float dt) {
    if (!_built) Build();
    if (_states.empty()) return;
    if (_current < 0) {
        // An empty or unknown default state falls back to the first one.
        int start = 0;
        if (!defaultState.empty()) {
            auto it = std::find_if(_states.begin(), _states.end(), [&](const State& s) { return s.name == defaultState; });
            if (it != _states.end()) start = static_cast<int>(it - _states.begin());
            else WarnOnce(StringToHash(defaultState), "no state \"" + defaultState + "\" to start in");
        }
        Enter(static_cast<size_t>(start), 0.0f);
    }

    // A negative or non-finite speed counts as 0: blends freeze, but transitions are still tested.
    const float rate = std::isfinite(speed) ? std::max(0.0f, speed) : 0.0f;
    dt = std::isfinite(dt) && dt > 0.0f ? dt * rate : 0.0f;

    // List order is priority: the first transition that holds wins, and the break limits an
    // evaluation to one state change.
    for (const Transition& t : _transitions) {
        if (t.from >= 0 && t.from != _current) continue;
        const bool usesTrigger = std::any_of(t.conditions.begin(), t.conditions.end(), [&](const Condition& c) {
            return _params[c.param].type == AnimatorParameterType::Trigger;
        });
        // Re-entering the current state only through its own transition on a trigger: a held bool
        // would restart it every frame, and "any state" means any other state.
        if (static_cast<int>(t.to) == _current && (t.from < 0 || !usesTrigger)) continue;
        if (!Holds(t)) continue;
        // Triggers are used up only when their transition fires, so one set too early stays
        // pending until a transition can take it.
        for (const Condition& c : t.conditions)
            if (_params[c.param].type == AnimatorParameterType::Trigger) _params[c.param].value = 0.0f;
        Enter(t.to, t.duration);
        break;
    }

    if (_blending) {
        _blendElapsed += dt;
        // A new blend already advances in the evaluation that started it. With a duration of 0.25
        // and steps of 0.1 the weights are 0.4, 0.8 and then 1, cut from 1.2. After that the bones
        // are not written until the next Enter.
        const float w = std::min(1.0f, _blendElapsed / _blendDuration);
        Apply(w);
        if (w >= 1.0f) _blending = false;
    }
}

void AnimatorSystem::Register(Animator* animator) {
    // A duplicate entry would be evaluated twice per step and blend at double speed.
    if (animator && std::find(_animators.begin(), _animators.end(), animator) == _animators.end())
        _animators.push_back(animator);
}

void AnimatorSystem::Unregister(Animator* animator) {
    _animators.erase(std::remove(_animators.begin(), _animators.end(), animator), _animators.end());
}

void AnimatorSystem::OnAfterUpdate() {
    const float dt = Time::DeltaTime();
    // Evaluate only moves bones; it cannot enable or disable animators underneath this loop.
    for (Animator* a : _animators) a->Evaluate(dt);
}

} // namespace Platform
