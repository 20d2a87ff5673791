/*
 * Implements the life cycle shared by the views: Open takes over the parameters and activates the
 * object, while OnOpened and OnClosed report the later stages, first to the event's listeners and
 * then to the callback of the current open. Close only deactivates; OnClosed is a separate call.
 */
#include "navigation/ContentBase.h"

#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"

namespace KavroNavigation {

void ContentBase::DeclareFields(Platform::FieldList<ContentBase>& f) {
    f.Add("OpeningAudioClip", &ContentBase::OpeningAudioClip);
    f.Add("ClosingAudioClip", &ContentBase::ClosingAudioClip);
}

void ContentBase::Initialize(Models::ContentParamsPtr p) {
    _params = std::move(p);
    if (_params) {
        OpenCallback = _params->OpenCallback;
        CloseCallback = _params->CloseCallback;
        ContentType = _params->ContentType;
    } else {
        // Cleared so that no callback of an earlier open can run for this one.
        OpenCallback.Clear();
        CloseCallback.Clear();
        ContentType.clear();
    }
}

void ContentBase::InternalActivateContent() {
    GetGameObject().SetActive(true);
    Opening.Raise();
}

void ContentBase::OnOpening() { Opening.Raise(); }

void ContentBase::Open(Models::ContentParamsPtr p) {
    Initialize(std::move(p));
    InternalActivateContent();
}

void ContentBase::Close() { GetGameObject().SetActive(false); }

void ContentBase::OnOpened() {
    Opened.Raise();
    OpenCallback.Invoke();
}

void ContentBase::OnClosed() {
    const bool success = IsSuccess;
    Closed.Raise(success);
    CloseCallback.Invoke(success);
}

} // namespace KavroNavigation
