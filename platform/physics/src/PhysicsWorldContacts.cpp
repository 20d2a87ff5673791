// This step's touching pairs (solid contacts from the contact manifolds, trigger overlaps from the
// touch tests and sweeps), compared with the last step's and dispatched as enter and exit events.
#include <algorithm>
#include <limits>
#include <utility>

#include "PhysicsInternal.h"
#include "platform/core/GameObject.h"

namespace Platform {

using namespace PhysicsDetail;

namespace {

// Dispatch asks this before a delivery and again after each callback, since a callback may disable
// or destroy the receiver.
bool Participates(const Collider& c) { return c.IsActiveAndEnabled() && !c.IsDestroyRequested(); }

} // namespace

namespace PhysicsDetail {

// Fills pairs, sorted and without duplicates, from three sources: contact manifolds, ghost
// overlaps and the sweeps of fast bodies. CompareAndQueue relies on that order.
void WorldState::CollectPairs() {
    pairs.clear();
    manifolds.clear();
    sweeps = 0;
    // Solid contacts, from the manifolds of this step.
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        // Bullet keeps a manifold while the two boxes overlap, even when the shapes have no
        // contact point.
        if (points == 0) continue;
        float closest = std::numeric_limits<float>::max();
        for (int k = 0; k < points; ++k) closest = std::min(closest, m->getContactPoint(k).getDistance());
        // One point within the offset is enough for the pair to count as touching, so the smallest
        // distance decides.
        if (closest > PhysicsWorld::ContactOffset) continue;
        const btManifoldPoint& pt = m->getContactPoint(0);
        // The first point's child indices name the two colliders for the whole manifold.
        ColliderRec* a = Resolve(m->getBody0(), pt.m_index0);
        ColliderRec* b = Resolve(m->getBody1(), pt.m_index1);
        if (!a || !b || a == b) continue;
        const uint64_t key = PairKey(a->id, b->id, false);
        pairs.push_back(key);
        // The manifold is kept with its key so that an enter event can find its contact points
        // later.
        manifolds.emplace_back(key, m);
    }
    // Trigger overlaps: an exact test for every broadphase candidate at the final poses.
    for (auto& cp : slots) {
        if (!cp || !cp->objectIsGhost || !cp->inWorld) continue;
        ColliderRec& g = *cp;
        auto* ghost = static_cast<btGhostObject*>(g.object.get());
        for (int k = 0, count = ghost->getNumOverlappingObjects(); k < count; ++k) {
            const btCollisionObject* o = ghost->getOverlappingObject(k);
            const Owner* owner = OwnerOf(o);
            if (!owner) continue;
            // Two overlapping ghosts list each other, so only the lower id tests: with ids 3 and
            // 7, ghost 7 skips the pair and ghost 3 handles it.
            if (IsGhost(o) && owner->single && owner->single->id < g.id) continue; // that ghost tests the pair
            TouchTest(g, o);
        }
    }
    // Bodies that moved further than half their thinnest side sweep their path for triggers.
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        // Read and reset before the checks below, so a body that is skipped this step does not
        // carry its layers into the next one.
        const int swept = std::exchange(b.component->_pathSweptLayers, 0);
        if (!b.inWorld || (!b.kinematic && !b.wasActive)) continue;
        const float moved = (b.rigid->getWorldTransform().getOrigin() - b.prevWorld.getOrigin()).length();
        // Written as a negation so that a NaN distance is skipped as well.
        if (!(moved > 0)) continue;
        // With a thinnest side of 0.2, a move of 0.15 exceeds 0.1 and is swept, while a move of
        // 0.08 is left to the overlap test above.
        for (ColliderRec* c : b.solids)
            if (moved > 0.5f * c->minExtent) Sweep(b, *c, swept);
        for (ColliderRec* c : b.triggers)
            if (moved > 0.5f * c->minExtent) Sweep(b, *c, swept);
    }
    // The next step sweeps from here.
    for (auto& bp : bodies)
        if (bp->inWorld) bp->prevWorld = bp->rigid->getWorldTransform();
    std::sort(pairs.begin(), pairs.end());
    // The same pair can come from several manifolds, or from both an overlap and a sweep.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::sort(manifolds.begin(), manifolds.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
}

// Fills both views of one contact, forA as seen by the collider with the key's low id and forB by
// the other. Both slots must still be occupied. Without a manifold, as for an exit, the contact
// count and impulse stay zero.
void WorldState::FillCollision(Event& e, const btPersistentManifold* m) const {
    const ColliderRec* ra = slots[KeyLow(e.key)].get();
    const ColliderRec* rb = slots[KeyHigh(e.key)].get();
    auto velocityOf = [](const ColliderRec* c) {
        return c->body ? ToGlm(c->body->rigid->getLinearVelocity()) : glm::vec3(0.0f);
    };
    const glm::vec3 va = velocityOf(ra), vb = velocityOf(rb);
    auto base = [](Collision& col, const ColliderRec* other) {
        col.collider = other->component;
        col.rigidbody = other->body ? other->body->component : nullptr;
        col.gameObject = &other->component->GetGameObject();
        col.transform = &other->component->GetTransform();
        col.contactCount = 0;
        col.impulse = glm::vec3(0.0f);
    };
    base(e.forA, rb);
    base(e.forB, ra);
    // Each side gets the other's velocity relative to its own: with a moving at (3, 0, 0) and b at
    // rest, forA holds (-3, 0, 0) and forB (3, 0, 0).
    e.forA.relativeVelocity = vb - va;
    e.forB.relativeVelocity = va - vb;
    if (!m) return;
    // Bullet's normal points from body 1 to body 0.
    const bool aIsBody0 = Resolve(m->getBody0(), m->getNumContacts() ? m->getContactPoint(0).m_index0 : -1) == ra;
    // Points beyond MaxContacts are dropped, and their impulses are then missing from the sum too.
    const int points = std::min(m->getNumContacts(), Collision::MaxContacts);
    glm::vec3 impulse(0.0f);
    for (int k = 0; k < points; ++k) {
        const btManifoldPoint& pt = m->getContactPoint(k);
        const glm::vec3 n = ToGlm(pt.m_normalWorldOnB);
        const glm::vec3 towardsA = aIsBody0 ? n : -n;
        // Bullet keeps one point on each surface; the reported point is halfway between them.
        const glm::vec3 point = ToGlm((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5));
        ContactPoint& ca = e.forA.contacts[static_cast<size_t>(k)];
        ca.point = point;
        ca.normal = towardsA;
        ca.separation = pt.getDistance();
        ca.thisCollider = ra->component;
        ca.otherCollider = rb->component;
        ContactPoint& cb = e.forB.contacts[static_cast<size_t>(k)];
        cb = ca;
        cb.normal = -towardsA;
        cb.thisCollider = rb->component;
        cb.otherCollider = ra->component;
        impulse += towardsA * pt.getAppliedImpulse();
    }
    e.forA.contactCount = e.forB.contactCount = points;
    e.forA.impulse = impulse;
    e.forB.impulse = -impulse;
}

// Walks the two sorted key lists side by side. Keys found only in this step's list enter, keys
// found only in the last one exit, and shared keys give no event. With 2 and 5 before and 5 and 9
// now, 2 exits, 5 stays silent and 9 enters.
void WorldState::CompareAndQueue() {
    events.clear();
    auto dead = [&](uint64_t key) { return !slots[KeyLow(key)] || !slots[KeyHigh(key)]; };
    auto queue = [&](uint64_t key, bool enter) {
        Event& e = events.emplace_back();
        const bool trigger = KeyIsTrigger(key);
        e.category = trigger ? (enter ? Event::TriggerEnter : Event::TriggerExit) : (enter ? Event::CollisionEnter : Event::CollisionExit);
        e.key = key;
        const ColliderRec* ra = slots[KeyLow(key)].get();
        const ColliderRec* rb = slots[KeyHigh(key)].get();
        e.a = ra->component;
        e.b = rb->component;
        e.bodyA = ra->body ? ra->body->component : nullptr;
        e.bodyB = rb->body ? rb->body->component : nullptr;
        if (!trigger) {
            const btPersistentManifold* m = nullptr;
            if (enter) {
                // The binary search needs the manifolds sorted by key, as CollectPairs leaves
                // them. If a pair has several, only one supplies the contact points.
                auto it = std::lower_bound(manifolds.begin(), manifolds.end(), key,
                                           [](const auto& x, uint64_t k) { return x.first < k; });
                if (it != manifolds.end() && it->first == key) m = it->second;
            }
            FillCollision(e, m);
        }
    };
    size_t i = 0, j = 0;
    while (i < pairs.size() || j < lastPairs.size()) {
        if (j == lastPairs.size() || (i < pairs.size() && pairs[i] < lastPairs[j])) {
            queue(pairs[i++], true);
        } else if (i == pairs.size() || lastPairs[j] < pairs[i]) {
            const uint64_t key = lastPairs[j++];
            if (!dead(key)) queue(key, false); // a removed collider leaves without an exit
        } else {
            ++i;
            ++j;
        }
    }
    // This step's pairs become the reference for the next. The old list ends up in pairs, where
    // CollectPairs clears it but keeps its memory.
    lastPairs.swap(pairs);
    // Ids freed before this comparison are clean now; ones freed during the dispatch wait a step.
    freeIds.insert(freeIds.end(), deadIds.begin(), deadIds.end());
    deadIds.clear();
    // Sorting by category and then by key makes the delivery order independent of the order in
    // which Bullet reported the contacts.
    std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
        return x.category != y.category ? x.category < y.category : x.key < y.key;
    });
}

namespace {

// Calls one object's components in order and counts the calls. It goes by index and checks the
// current size each time, because a callback may add or remove components. It stops as soon as the
// receiving collider no longer takes part.
template <class F>
void SendTo(GameObject& go, const Collider& receiver, int64_t& count, F&& call) {
    const auto& components = go.Components();
    const size_t n = components.size(); // components added by a callback join after the dispatch
    for (size_t i = 0; i < n && i < components.size(); ++i) {
        Component* c = components[i].get();
        if (!c->Enabled() || c->IsDestroyRequested() || !c->HasAwoken()) continue;
        call(*c);
        ++count;
        if (!Participates(receiver)) return;
    }
}

} // namespace

// Delivers the queued events to both sides, a before b. The colliders are looked up through their
// handles when their event's turn comes, so an event is dropped for both sides if either is gone
// by then.
void WorldState::Dispatch() {
    for (size_t i = 0; i < events.size(); ++i) {
        Event& e = events[i];
        Collider* a = e.a.Get();
        Collider* b = e.b.Get();
        if (!a || !b) continue;
        auto deliver = [&](Collider& receiver, Rigidbody* body, auto&& call) {
            if (!Participates(receiver)) return;
            GameObject& go = receiver.GetGameObject();
            SendTo(go, receiver, dispatched, call);
            // A collider on a child object also informs its body's object. When both are the same
            // object, this check keeps its components from being called twice.
            if (body && &body->GetGameObject() != &go && Participates(receiver))
                SendTo(body->GetGameObject(), receiver, dispatched, call);
        };
        switch (e.category) {
        case Event::TriggerEnter:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::TriggerEnter(c, *b); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::TriggerEnter(c, *a); });
            break;
        case Event::TriggerExit:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::TriggerExit(c, *b); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::TriggerExit(c, *a); });
            break;
        case Event::CollisionEnter:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::CollisionEnter(c, e.forA); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::CollisionEnter(c, e.forB); });
            break;
        // Exit events carry the colliders and the relative velocity but no contact points, because
        // they were filled without a manifold.
        case Event::CollisionExit:
            deliver(*a, e.bodyA.Get(), [&](Component& c) { ComponentAccess::CollisionExit(c, e.forA); });
            deliver(*b, e.bodyB.Get(), [&](Component& c) { ComponentAccess::CollisionExit(c, e.forB); });
            break;
        }
    }
}

} // namespace PhysicsDetail

} // namespace Platform
