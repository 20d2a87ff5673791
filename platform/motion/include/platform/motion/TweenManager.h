#pragma once
// The engine system that owns and steps every tween of an engine (see Tween.h for the API the
// game uses). It joins the current engine on first use and is stepped after the routines, in
// OnAfterUpdate. Storage is pooled: a finished tween's slot is reused, so steady tweening does
// not allocate.
#include <cstddef>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/motion/Tween.h"

namespace Platform {

class TweenManager final : public EngineSystem {
public:
    TweenManager();
    ~TweenManager() override;

    void OnAfterUpdate() override;
    int Order() const override { return SystemOrder::Tweens; }

    size_t ActiveCount() const; // running tweens and sequences, nested ones not counted
    size_t SlotCount() const;   // slots allocated so far (in use or pooled)

    struct Impl;
    Impl& Internals() { return *_impl; }

private:
    std::unique_ptr<Impl> _impl;
};

} // namespace Platform
