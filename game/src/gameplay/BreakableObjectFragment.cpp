/*
 * Handles one piece of a breakable object, which waits frozen and hidden until it is released.
 * Initialize prepares the piece, adding a body and collider where they are missing, and Awake
 * records its resting pose. ChangeFragmentState switches physics, collider and renderer together,
 * the two force methods push the released piece, and ResetFragment hides it and puts it back.
 */
#include "game/gameplay/BreakableObjectFragment.h"

#include "game/gameplay/BreakableSetup.h"
#include "platform/core/Engine.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"

namespace Game::Scripts::Behaviours {

void BreakableObjectFragment::DeclareFields(Platform::FieldList<BreakableObjectFragment>& f) {
    f.Add("_rigidbody", &BreakableObjectFragment::_rigidbody);
    f.Add("_meshCollider", &BreakableObjectFragment::_meshCollider);
    f.Add("_meshRenderer", &BreakableObjectFragment::_meshRenderer);
    f.Add("_meshFilter", &BreakableObjectFragment::_meshFilter);
}

namespace {
int DefaultLayer() {
    const int layer = Platform::LayerMask::NameToLayer("Default");
    return layer >= 0 ? layer : 0;
}
} // namespace

void BreakableObjectFragment::Awake() {
    Platform::Transform& t = GetTransform();
    // Local values, so that ResetFragment returns the piece to its place relative to the parent
    // even if the parent has moved.
    _startPosition = t.LocalPosition();
    _startEulerAngles = t.LocalEulerAngles();
    FetchParts();
}

// References that are already set are kept; only the empty ones are looked up. The collider's mesh
// is filled in either case.
void BreakableObjectFragment::FetchParts() {
    if (!_rigidbody) _rigidbody = GetComponent<Platform::Rigidbody>();
    if (!_meshCollider) _meshCollider = GetComponent<Platform::MeshCollider>();
    if (!_meshRenderer) _meshRenderer = GetComponent<Platform::MeshRenderer>();
    if (!_meshFilter) _meshFilter = GetComponent<Platform::MeshFilter>();
    if (Platform::MeshCollider* collider = _meshCollider.Get()) FillMeshColliderFromFilter(*collider);
}

void BreakableObjectFragment::ChangeFragmentState(bool active) {
    // Kinematic is the opposite of active: a released piece is moved by physics, a waiting one
    // holds still.
    if (Platform::Rigidbody* rb = _rigidbody.Get()) rb->isKinematic = !active;
    if (Platform::MeshCollider* collider = _meshCollider.Get()) collider->SetEnabled(active);
    if (Platform::MeshRenderer* renderer = _meshRenderer.Get()) renderer->SetEnabled(active);
    GetGameObject().SetLayer(DefaultLayer());
}

void BreakableObjectFragment::AddExplosionForce(float explosionForce, const glm::vec3& forcePosition, float radius,
                                                float upwardsModifier) {
    if (Platform::Rigidbody* rb = _rigidbody.Get())
        rb->AddExplosionForce(explosionForce, forcePosition, radius, upwardsModifier, Platform::ForceMode::Impulse);
}

void BreakableObjectFragment::AddDirectionForce(const glm::vec3& force) {
    if (Platform::Rigidbody* rb = _rigidbody.Get()) rb->AddForce(force, Platform::ForceMode::Impulse);
}

// One hit removes the piece, whatever the damage. BreakableObjectBehaviour therefore checks each
// fragment reference before using it.
void BreakableObjectFragment::ApplyDamage(int32_t /*damage*/, const glm::vec3& /*forceDir*/) {
    Platform::Destroy(&GetGameObject());
}

void BreakableObjectFragment::ResetFragment() {
    // Made kinematic first, so physics no longer moves the piece while its pose is restored.
    ChangeFragmentState(false);
    Platform::Transform& t = GetTransform();
    t.SetLocalPosition(_startPosition);
    t.SetLocalEulerAngles(_startEulerAngles);
}

void BreakableObjectFragment::Initialize() {
    if (!_meshFilter) _meshFilter = GetComponent<Platform::MeshFilter>();
    if (!_meshRenderer) _meshRenderer = GetComponent<Platform::MeshRenderer>();
    if (!_rigidbody) {
        Platform::Rigidbody* rb = GetComponent<Platform::Rigidbody>();
        if (!rb) {
            rb = GetGameObject().AddComponent<Platform::Rigidbody>();
            // Only a newly added body is made kinematic here; one that was already there keeps its
            // settings.
            rb->isKinematic = true;
        }
        _rigidbody = rb;
    }
    if (!_meshCollider) {
        Platform::MeshCollider* collider = GetComponent<Platform::MeshCollider>();
        if (!collider) {
            collider = GetGameObject().AddComponent<Platform::MeshCollider>();
            collider->convex = true;
            FillMeshColliderFromFilter(*collider);
        }
        _meshCollider = collider;
    }
    // Fragments wait hidden on an active object.
    if (Platform::MeshCollider* collider = _meshCollider.Get()) collider->SetEnabled(false);
    if (Platform::MeshRenderer* renderer = _meshRenderer.Get()) renderer->SetEnabled(false);
    GetGameObject().SetActive(true);
}

} // namespace Game::Scripts::Behaviours
