/*
 * Keeps the enabled mesh renderers in a shared list. Each one remembers its own index in `_slot`,
 * SIZE_MAX meaning not listed, so joining and leaving need no search.
 */
#include "platform/graphics/MeshRenderer.h"

#include <vector>

#include "platform/core/FieldCodec.h"
#include "platform/core/LiveList.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"

namespace Platform {

void MeshRenderer::DeclareFields(FieldList<MeshRenderer>& f) {
    f.Add("material", &MeshRenderer::material);
}

MeshRenderer::~MeshRenderer() {
    if (_slot != SIZE_MAX) OnDisable();
}

MeshFilter* MeshRenderer::Filter() const {
    // A filter once found is reused until its reference no longer resolves; then it is looked up
    // again.
    if (MeshFilter* f = _filter.Get()) return f;
    _filter = GetComponent<MeshFilter>();
    return _filter.Get();
}

void MeshRenderer::OnEnable() {
    if (_slot != SIZE_MAX) return;
    auto& list = LiveList<MeshRenderer>::Items();
    _slot = list.size();
    list.push_back(this);
}

void MeshRenderer::OnDisable() {
    if (_slot == SIZE_MAX) return;
    std::vector<MeshRenderer*>* live = LiveList<MeshRenderer>::Find();
    if (live && _slot < live->size() && (*live)[_slot] == this) {
        auto& list = *live;
        // Swap with the last one: O(1), the draw order of opaque meshes does not matter.
        list[_slot] = list.back();
        // The moved renderer must learn its new index: disabling A in A, B, C leaves C, B with C
        // at 0.
        list[_slot]->_slot = _slot;
        list.pop_back();
    }
    // Comes after the swap, which writes this slot again when this renderer was the last one.
    _slot = SIZE_MAX;
}

std::span<MeshRenderer* const> MeshRenderer::EnabledRenderers() { return LiveList<MeshRenderer>::Current(); }

} // namespace Platform
