#pragma once
// Resumes routines when their wait is over. A routine runs to its first wait when started;
// afterwards the engine resumes it in the frame phase its wait belongs to.
#include <array>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace Platform {

class RoutineScheduler {
public:
    // An owner ends the routine when it is destroyed or its object is deactivated.
    RoutineId Start(Routine routine, Component* owner = nullptr);
    void Stop(RoutineId id);
    void StopAll(const Component* owner);
    bool IsRunning(RoutineId id) const;
    size_t Count() const;

    void ResumeFrame();      // after Update: next frame, seconds, real seconds, conditions
    void ResumeFixedStep();  // after each physics step
    void ResumeEndOfFrame(); // after rendering
    void Clear();

private:
    struct Entry {
        RoutineId id;
        bool hasOwner;
        Ref<Component> owner;
        std::vector<std::shared_ptr<Routine>> stack; // back() is running; nested routines pushed
        WaitInstruction wait;
        double waitStart = 0;
        int64_t waitFrame = 0;
        int64_t waitFixedStep = 0;
        bool done = false;
        bool counted = false; // included in _waiting under wait's kind
        // While waiting on WaitAll / WaitAny: the routines waited for, and whether the wait
        // started them (then they stop with it).
        std::vector<RoutineId> joined;
        bool ownsJoined = false;
    };
    void Advance(Entry& e);
    // Starts a WaitAll / WaitAny's routines; true when the wait is already over.
    bool Join(Entry& e, std::shared_ptr<WaitInstruction::Group> group);
    bool JoinOver(Entry& e);
    Entry* Find(RoutineId id) const;
    void MarkDone(Entry& e);
    void Compact();
    int Waiting(WaitInstruction::Kind kind) const { return _waiting[static_cast<size_t>(kind)]; }
    bool OwnerGone(const Entry& e) const;
    template <class Ready>
    void ResumeWhere(Ready ready);

    std::vector<std::unique_ptr<Entry>> _entries;
    // How many live routines wait on each kind of instruction: phases nobody waits on are skipped.
    std::array<int, 9> _waiting{};
    bool _anyDone = false;
    RoutineId _nextId = 1;
    int64_t _fixedSteps = 0;
    int _passDepth = 0;
};

} // namespace Platform
