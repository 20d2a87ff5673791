#pragma once
// Base of every view: the component on a content's scene object.
//
// A view is reused for every open of its content type. Its scene object is inactive while the
// content is closed and active while it opens, is open or closes. One open/close cycle notifies,
// in this order:
//   Opening             when the scene object becomes active (InternalActivateContent)
//   Opened, OpenCallback       when the view reports that it has opened (OnOpened)
//   Closed(IsSuccess), CloseCallback(IsSuccess)   after the object was deactivated (OnClosed)
// The managers listen to Opened and Closed, so they learn of an open or close only after the
// animation that precedes it. Close() only deactivates; the closed notification is a separate
// step (OnClosed), which derived views call when their close is complete.
//
// The parameters, callbacks and content type of the last open stay on the view after it closes
// and are replaced by the next Initialize. Views report nothing themselves; guarding against an
// open of a view that is already open is the managers' task.
//
// Derived views that designers place in scene files declare their own field list and list the
// base's first: `void MyPanel::DeclareFields(Platform::FieldList<MyPanel>& f) { f.Inherit<PanelView>(); ... }`.
#include <string>

#include "navigation/Models/ContentParams.h"
#include "platform/content/Resources.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"

namespace KavroNavigation {

class ContentBase : public Platform::Component {
public:
    // The content type of the last open.
    std::string ContentType;
    // Set in the editor for views that play them; the framework plays no sound.
    Platform::ResourcePath OpeningAudioClip;
    Platform::ResourcePath ClosingAudioClip;
    // Copied from the parameters at every open.
    Models::Callback<bool> CloseCallback;
    Models::Callback<> OpenCallback;

    // Raised when the content has finished opening.
    Platform::Event<> Opened;
    // Raised when the content has closed, with IsSuccess.
    Platform::Event<bool> Closed;
    // Raised when the content becomes active.
    Platform::Event<> Opening;

    // The parameters of the last open (absent before the first).
    const Models::ContentParamsPtr& Params() const { return _params; }

    // Stores the parameters and copies their callbacks and content type.
    void Initialize(Models::ContentParamsPtr p);
    // Activates the scene object, then raises Opening.
    void InternalActivateContent();
    // Raises Opening, for derived views that activate themselves.
    void OnOpening();

    // Initialize, then InternalActivateContent.
    virtual void Open(Models::ContentParamsPtr p);
    // Deactivates the scene object; nothing else.
    virtual void Close();
    // Raises Opened, then calls OpenCallback.
    virtual void OnOpened();
    // Raises Closed(IsSuccess), then calls CloseCallback(IsSuccess).
    virtual void OnClosed();

    static void DeclareFields(Platform::FieldList<ContentBase>& f);

protected:
    // The outcome reported with the close; false unless a derived view sets it.
    bool IsSuccess = false;

private:
    Models::ContentParamsPtr _params;
};

} // namespace KavroNavigation
