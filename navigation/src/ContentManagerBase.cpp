/*
 * Keeps the views by variation and content type and tracks which one is active. Initialize finds a
 * view, raises Opening, makes the view active and hooks its Opened and Closed events;
 * ContentOpened and ContentClosed pass these on as manager events that carry the content type. The
 * active view and its parameters are set together and cleared together. Close here only announces
 * the closing through an event and does not hide the view.
 */
#include "navigation/ContentManagerBase.h"

#include <typeinfo>

#include "foundation/CoroutineController.h"
#include "foundation/SerializableDictionaryFields.h"
#include "foundation/SingletonBehaviour.h"
#include "platform/core/FieldCodec.h"

namespace KavroNavigation {

void ContentManagerBase::DeclareFields(Platform::FieldList<ContentManagerBase>& f) {
    f.Add("Variations", &ContentManagerBase::Variations);
}

UiVariationsDictionary ContentManagerBase::DefaultVariations() {
    UiVariationsDictionary variations;
    // The default variation exists from construction on, so Definitions finds it even when nothing
    // has been configured.
    variations.Add(std::string(DefaultVariation), ContentDefinitionDictionary{});
    return variations;
}

ContentManagerBase::ContentManagerBase() : Variations(DefaultVariations()) {}

void ContentManagerBase::Start() {
    for (const auto& [contentType, view] : Definitions()) {
        ContentBase* content = view.Get();
        if (!content) continue;
        // Dereferencing yields the class of the actual object rather than ContentBase. When two
        // content types share a class, try_emplace keeps the one enumerated first.
        const std::type_index type(typeid(*content));
        auto [it, added] = _typeDictionary.try_emplace(type, contentType);
        // Only GetDefinition<T> depends on it, so the content still opens by type.
        if (!added)
            Log.Warning("View class " + KavroUtils::Detail::FullTypeName(typeid(*content)) + " serves both " + it->second +
                      " and " + contentType + "; GetDefinition finds " + it->second + ".");
    }
}

ContentDefinitionDictionary& ContentManagerBase::Definitions() {
    const std::string variation(DefaultVariation);
    if (!Variations.ContainsKey(variation)) {
        Log.Error("Variation " + variation + " definitions does not exist. Fallback to Default.");
        // Callers get a modifiable reference, so the fallback is emptied each time in case an
        // earlier caller added to it.
        _noDefinitions.Clear();
        return _noDefinitions;
    }
    return Variations[variation];
}

ContentBase* ContentManagerBase::FindDefinition(const std::string& contentType) {
    ContentDefinitionDictionary& definitions = Definitions();
    Platform::Ref<ContentBase> view;
    if (!definitions.TryGetValue(contentType, view)) return nullptr;
    ContentBase* content = view.Get();
    // A view whose destruction has been requested counts as not defined, so it cannot become
    // active any more.
    return content && !content->IsDestroyRequested() ? content : nullptr;
}

void ContentManagerBase::AddDefinition(const std::string& contentType, ContentBase* content, const std::string& variation) {
    if (!Variations.ContainsKey(variation)) {
        Log.Warning("Variation " + variation + " does not exist. Adding new.");
        Variations.Add(variation, ContentDefinitionDictionary{});
    }
    ContentDefinitionDictionary& definitions = Variations[variation];
    // The first definition of a type stays in place; a later one is reported and dropped.
    if (definitions.ContainsKey(contentType)) {
        Log.Error(contentType + " alreadys EXISTS in definitions!");
        return;
    }
    definitions.Add(contentType, Platform::Ref<ContentBase>(content));
}

ContentBase* ContentManagerBase::Initialize(Models::ContentParamsPtr p) {
    if (!p) {
        Log.Error("Content Params could NOT be found!");
        return nullptr;
    }
    ContentBase* view = FindDefinition(p->ContentType);
    if (!view) {
        Log.Error("Content Definition could NOT be found!");
        return nullptr;
    }
    // Copied because p is moved into _activeParams below, while the type is still needed for
    // ActiveViewChanged.
    const std::string type = p->ContentType;
    // The previous view is still the active one at this point, so listeners have to take the new
    // type from the argument.
    Opening.Raise(type);
    // A view replaced without a close is no longer ours: its later close or open must not be taken
    // for the new view's (that would raise Closed for the new type and forget it while it shows).
    if (ContentBase* replaced = ActiveView(); replaced && replaced != view) {
        replaced->Opened.Unsubscribe(this, &ContentManagerBase::ContentOpened);
        replaced->Closed.Unsubscribe(this, &ContentManagerBase::ContentClosed);
    }
    _activeParams = std::move(p);
    _activeView = view;
    ActiveViewChanged.Raise(type);
    // Once each: a view that never reported its last open still holds the earlier hook.
    view->Opened.Unsubscribe(this, &ContentManagerBase::ContentOpened);
    view->Opened.Subscribe(this, &ContentManagerBase::ContentOpened);
    view->Closed.Unsubscribe(this, &ContentManagerBase::ContentClosed);
    view->Closed.Subscribe(this, &ContentManagerBase::ContentClosed);
    return view;
}

void ContentManagerBase::Close() {
    ContentBase* view = ActiveView();
    if (view && !Closing.Empty()) Closing.Raise(std::string(view->ContentType));
}

// With nothing active the action runs at once, within this call. Otherwise it waits for the next
// Closed; the hook is set before Close because a close may complete within that call. A later
// action replaces one still pending, while an empty one leaves it in place.
void ContentManagerBase::CloseAndDo(std::function<void()> onClosed) {
    if (!ActiveView()) {
        if (onClosed) onClosed();
        return;
    }
    if (onClosed) _doAfterCloseAction = std::move(onClosed);
    Closed.Subscribe(this, &ContentManagerBase::RunPendingActionAfterClose);
    Close();
}

void ContentManagerBase::RunPendingActionAfterClose(const std::string& /*contentType*/) {
    Closed.Unsubscribe(this, &ContentManagerBase::RunPendingActionAfterClose);
    // The manager may be gone when the deferred call runs, so the lambda holds a reference that it
    // checks instead of a bare this.
    Platform::Ref<ContentManagerBase> self(this);
    KavroCoroutine::CoroutineController::DoAfterFixedUpdate([self] {
        ContentManagerBase* manager = self.Get();
        if (!manager) return;
        // Taken before it runs, so an action that leaves a new pending action keeps it.
        std::function<void()> action = std::move(manager->_doAfterCloseAction);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly to keep
        // the action from running twice.
        manager->_doAfterCloseAction = nullptr;
        if (action) action();
    });
}

void ContentManagerBase::ContentOpened() {
    ContentBase* view = ActiveView();
    if (!view) {
        Log.Error("ActiveView is NULL!");
        return;
    }
    // Dropping the hook limits the report to one per open; Initialize sets it again.
    view->Opened.Unsubscribe(this, &ContentManagerBase::ContentOpened);
    const std::string type = _activeParams ? _activeParams->ContentType : view->ContentType;
    Opened.Raise(type);
    Log.Info("Content Opened: " + type);
}

void ContentManagerBase::ContentClosed(bool /*isSuccess*/) {
    ContentBase* view = ActiveView();
    if (!view) {
        Log.Error("ActiveView is NULL!");
        return;
    }
    view->Closed.Unsubscribe(this, &ContentManagerBase::ContentClosed);
    // The type has to be read before the parameters are released below.
    const std::string type = _activeParams ? _activeParams->ContentType : view->ContentType;
    _activeParams.reset();
    _activeView.Reset();
    // Raised last, so a listener finds no active content and can open the next one without having
    // it cleared afterwards.
    Closed.Raise(type);
}

bool ContentManagerBase::CompareActiveContentType(const std::string& contentType) const {
    ContentBase* view = ActiveView();
    return view && view->ContentType == contentType;
}

} // namespace KavroNavigation
