/*
 * Gives access to the panel, popup and overlay managers and handles the back button. The lookups
 * cache their results in a shared NavState and search the scene again once a cached manager is
 * gone. Awake adds the managers its object lacks, and OnEnable hooks the static back-button
 * handler, which reaches the managers through the same lookups.
 */
#include "navigation/Nav.h"

#include "NavigationClock.h"
#include "navigation/CommonContentTypes.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/input/BackButton.h"

namespace KavroNavigation {

void TovNavigation::DeclareFields(Platform::FieldList<TovNavigation>& f) {
    f.Add("PanelManager", &TovNavigation::PanelManager);
    f.Add("PopupManager", &TovNavigation::PopupManager);
    f.Add("OverlayManager", &TovNavigation::OverlayManager);
}

namespace {

struct NavState {
    Platform::Ref<PanelManager> panel;
    Platform::Ref<PopupManager> popup;
    Platform::Ref<OverlayManager> overlay;
    KavroUtils::DateTime lastQuitRequested = KavroUtils::DateTime::MinValue;
};

NavState& State() { return Platform::Service<NavState>(); }

template <class T>
T* Lookup(Platform::Ref<T>& cache) {
    // A destruction requested on the component or on its object makes the cached entry stale.
    // Without a current engine the result is null, so callers have to test it.
    if (T* cached = cache.Get(); cached && !cached->IsDestroyRequested() && !cached->GetGameObject().IsDestroyRequested())
        return cached;
    Platform::Engine* engine = Platform::Engine::Current();
    cache = engine ? engine->GetScene().FindObjectOfType<T>(true) : nullptr;
    return cache.Get();
}

template <class T>
void EnsureComponent(Platform::GameObject& go) {
    // A component already on the object is kept together with its configured fields.
    if (!go.GetComponent<T>()) go.AddComponent<T>();
}

} // namespace

PanelManager* Nav::Panel() { return Lookup(State().panel); }
PopupManager* Nav::Popup() { return Lookup(State().popup); }
OverlayManager* Nav::Overlay() { return Lookup(State().overlay); }

void Nav::Awake() {
    Platform::GameObject& go = GetGameObject();
    EnsureComponent<KavroNavigation::PanelManager>(go);
    EnsureComponent<KavroNavigation::PopupManager>(go);
    EnsureComponent<KavroNavigation::OverlayManager>(go);
}

void Nav::OnEnable() {
    Platform::BackButton::Pressed.Unsubscribe(&Nav::HandleEscapeButton); // one hook however many Navs
    Platform::BackButton::Pressed.Subscribe(&Nav::HandleEscapeButton);
}

void Nav::OnDisable() { Platform::BackButton::Pressed.Unsubscribe(&Nav::HandleEscapeButton); }

void Nav::HandleEscapeButton() {
    if (KavroNavigation::PopupManager* popups = Popup())
        if (PopupView* view = popups->ActivePopupView(); view && view->CloseButton) popups->Close();

    KavroNavigation::PanelManager* panels = Panel();
    PanelView* panel = panels ? panels->ActivePanelView() : nullptr;
    if (!panel) return;
    // Quitting is considered only on the main menu; from another panel the button leads there.
    if (panel->ContentType != CommonContentTypes::MainMenuPanel) {
        panels->ChangePanel(CommonContentTypes::MainMenuPanel);
        return;
    }

    const KavroUtils::DateTime now = Detail::UtcNow();
    KavroUtils::DateTime& last = State().lastQuitRequested;
    // A second press within the interval quits. The stored time starts at MinValue, so the first
    // press lies far outside the interval and is only recorded; a press that comes too late counts
    // as a new first one.
    if (now.Ticks() - last.Ticks() < QuitIntervalMilliseconds * KavroUtils::DateTime::TicksPerMillisecond) {
        Platform::Application::Quit();
        return;
    }
    last = now;
}

} // namespace KavroNavigation
