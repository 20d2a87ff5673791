#pragma once
// The open/close pipeline shared by the panel, popup and overlay managers.
//
// A manager owns the views of one kind of content, looks them up by content type in the
// "Default" variation of Variations (editor data, or AddDefinition in code), remembers the active
// content and raises its own events around the view's notifications. For one content:
//   Opening(type), ActiveViewChanged(type)   when the open starts (Initialize)
//   Opened(type)                             when the view reports OnOpened
//   Closing(type)                            when a close is asked for
//   Closed(type)                             when the view reports OnClosed
// ActiveView and ActiveParams are set from Initialize until the view's Closed arrives, so they
// are present while the content opens, is open and closes.
//
// Refusals return an absent result (nullptr) and leave the manager as it was; each logs an
// error through the logger "ContentManagerBase" (shown once KavLog::IsDebugModeOn is on):
//   no parameters                  "Content Params could NOT be found!"
//   content type not defined       "Content Definition could NOT be found!"
// A definition whose view is missing or destroyed counts as not defined.
#include <functional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "foundation/KavLog.h"
#include "navigation/ContentBase.h"
#include "navigation/ContentDefinitions.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"

namespace KavroNavigation {

class ContentManagerBase : public Platform::Component {
public:
    static constexpr std::string_view DefaultVariation = "Default";

    ContentManagerBase();

    // Content definitions grouped by UI variation; starts with an empty "Default".
    UiVariationsDictionary Variations;

    Platform::Event<const std::string&> Opening;
    Platform::Event<const std::string&> Opened;
    Platform::Event<const std::string&> Closing;
    Platform::Event<const std::string&> Closed;
    Platform::Event<const std::string&> ActiveViewChanged;

    // The definitions of the selected variation ("Default"). Without a "Default" entry the error
    // "Variation Default definitions does not exist. Fallback to Default." is logged and an empty
    // set is answered, so every lookup fails.
    ContentDefinitionDictionary& Definitions();
    // The view of a content type, or nullptr when the type is not defined (or its view is gone).
    ContentBase* FindDefinition(const std::string& contentType);
    // The view registered at start-up for the view class T; nullptr when none is, or when it is
    // not a T. A view class serves at most one content type here: start-up keeps the first and
    // warns "View class <class> serves both <a> and <b>; GetDefinition finds <a>.".
    template <class T>
    T* GetDefinition() {
        auto it = _typeDictionary.find(std::type_index(typeid(T)));
        if (it == _typeDictionary.end()) return nullptr;
        return dynamic_cast<T*>(FindDefinition(it->second));
    }
    // Defines contentType -> content in a variation (warning "Variation <v> does not exist. Adding
    // new." when the variation is new; error "<type> alreadys EXISTS in definitions!" and no change
    // when the type is defined there already).
    void AddDefinition(const std::string& contentType, ContentBase* content, const std::string& variation = std::string(DefaultVariation));

    // The first half of every open: checks the request, raises Opening, sets the active content,
    // raises ActiveViewChanged and hooks the view's Opened and Closed. The view, or nullptr.
    virtual ContentBase* Initialize(Models::ContentParamsPtr p);
    // Raises Closing for the active content; the derived managers then close the view.
    virtual void Close();
    // Closes the active content and runs onClosed one fixed-update interval (real time) after the
    // close has completed; at once when nothing is active. A later call before the close has
    // completed replaces the pending action.
    void CloseAndDo(std::function<void()> onClosed);
    // Handlers of the active view's Opened and Closed.
    virtual void ContentOpened();
    virtual void ContentClosed(bool isSuccess);
    // True when a view is active and its ContentType equals contentType.
    bool CompareActiveContentType(const std::string& contentType) const;

    ContentBase* ActiveView() const { return _activeView.Get(); }
    const Models::ContentParamsPtr& ActiveParams() const { return _activeParams; }

    static void DeclareFields(Platform::FieldList<ContentManagerBase>& f);
    static UiVariationsDictionary DefaultVariations();

protected:
    // Learns the concrete class of every defined view (for GetDefinition).
    void Start() override;

    KavroLog::KavLog Log{"ContentManagerBase", KavroLog::DebugLevels::Info};

private:
    void RunPendingActionAfterClose(const std::string& contentType);

    std::unordered_map<std::type_index, std::string> _typeDictionary;
    Models::ContentParamsPtr _activeParams;
    Platform::Ref<ContentBase> _activeView;
    std::function<void()> _doAfterCloseAction;
    ContentDefinitionDictionary _noDefinitions;
};

} // namespace KavroNavigation
