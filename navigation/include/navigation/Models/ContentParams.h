#pragma once
// Parameter records handed to the managers' open operations.
//
// A caller creates a record (std::make_shared), fills in what it needs and passes it to a manager
// (Nav::Panel()->ChangePanel(p), Nav::Popup()->Register(p), Nav::Overlay()->Open(p)). The manager
// keeps it as its active parameters while the content is active; the view keeps it until its next
// open. Records are shared, never copied behind the caller's back: the popup manager may change a
// request's NavigationType and stamps its SortingOrder on the caller's own object.
//
// Callbacks may stay empty. CloseCallback receives the view's success flag.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "navigation/Models/Callback.h"
#include "navigation/Models/NavigationType.h"
#include "platform/core/Object.h"

namespace Platform {
class GameObject;
namespace UI {
class Image;
}
} // namespace Platform

namespace KavroNavigation::Models {

// Base of every parameter record: which content to show and who to tell.
class ContentParams {
public:
    ContentParams() = default;
    explicit ContentParams(std::string contentType) : ContentType(std::move(contentType)) {}
    virtual ~ContentParams() = default;

    std::string ContentType;
    Callback<bool> CloseCallback; // the success flag of the close
    Callback<> OpenCallback;

    // The record's text form in log lines: its class name.
    virtual std::string ToString() const;

protected:
    ContentParams(const ContentParams&) = default;
    ContentParams& operator=(const ContentParams&) = default;
};

// Parameters of a panel. Derived panel records (a game-over record with a score, ...) override
// CreateShallowCopy so that the copy keeps their kind.
class PanelParams : public ContentParams {
public:
    PanelParams() = default;
    explicit PanelParams(std::string contentType) : ContentParams(std::move(contentType)) {}

    // A transition picture for panels that want one; the framework does not read it.
    Platform::Ref<Platform::UI::Image> TransitionImage;

    // A member-wise copy of the same kind; callbacks and references are shared, not cloned.
    virtual std::shared_ptr<PanelParams> CreateShallowCopy() const { return std::make_shared<PanelParams>(*this); }

    PanelParams(const PanelParams&) = default;
    PanelParams& operator=(const PanelParams&) = default;
};

// Parameters of a popup request.
class PopupParams : public ContentParams {
public:
    PopupParams() = default;
    PopupParams(std::string contentType, Models::NavigationType navigationType, bool forceShow, bool showBackgroundImage)
        : ContentParams(std::move(contentType)),
          NavigationType(navigationType),
          ForceShow(forceShow),
          ShowBackgroundImage(showBackgroundImage) {}

    // Which end of the wait list the request enters.
    Models::NavigationType NavigationType = Models::NavigationType::Queue;
    // At the front of the wait list the request skips the blacklist tests (not the master switch).
    bool ForceShow = false;
    // Carried for the views; the framework does not read it.
    bool ShowBackgroundImage = true;
    // Stamped by the popup manager when the popup opens.
    int32_t SortingOrder = 0;

    // Two popup requests are equal when their content types are; nothing else counts, not even
    // the kind of record. False for an absent other, true for the same object.
    bool Equals(const PopupParams* other) const;
    bool Equals(const PopupParams& other) const { return Equals(&other); }
    // As a plain object: false for an absent one and for a record of another concrete kind,
    // otherwise as above.
    bool Equals(const ContentParams* other) const;
    size_t GetHashCode() const;

    PopupParams(const PopupParams&) = default;
    PopupParams& operator=(const PopupParams&) = default;
};

// Receives the popup's scene object and a completion callback. Accepted by AsyncPopupParams for
// callers that pass one; not used.
using CustomOpeningAnimation = std::function<void(Platform::GameObject*, std::function<void()>)>;

// Parameters of a popup whose content is prepared first (AsyncPopupView).
class AsyncPopupParams : public PopupParams {
public:
    static constexpr int32_t NoTimeLimit = -1;
    static inline const std::string DefaultLoadingOverlayContentType = "LoadingOverlay";

    // An empty loadingOverlayContentType keeps "LoadingOverlay". ShowBackgroundImage is set.
    explicit AsyncPopupParams(std::string contentType, int32_t waitTimeInSeconds = NoTimeLimit,
                              bool showLoadingOverlay = true, std::string loadingOverlayContentType = {},
                              Models::NavigationType navigationType = Models::NavigationType::Queue,
                              CustomOpeningAnimation customOpeningAnimation = {}, bool forceShow = false);
    // Takes content type, navigation type and force-show of an ordinary request (not its
    // callbacks), with the loading overlay "LoadingOverlay" on.
    AsyncPopupParams(const PopupParams& popupParams, int32_t waitTimeInSeconds);

    // Seconds the content may take; -1: no limit.
    int32_t WaitTimeInSeconds = NoTimeLimit;
    // Show an overlay while the content is prepared.
    bool ShowLoadingOverlay = true;
    std::string LoadingOverlayContentType = DefaultLoadingOverlayContentType;

    AsyncPopupParams(const AsyncPopupParams&) = default;
    AsyncPopupParams& operator=(const AsyncPopupParams&) = default;
};

// Parameters of an overlay. Only AnimationEnabled is read by the framework.
class OverlayParams : public ContentParams {
public:
    OverlayParams() = default;
    explicit OverlayParams(std::string contentType, bool ignoreCloseButton = false, bool showBackgroundImage = true,
                           bool animationEnabled = true)
        : ContentParams(std::move(contentType)),
          IgnoreCloseButton(ignoreCloseButton),
          ShowBackgroundImage(showBackgroundImage),
          AnimationEnabled(animationEnabled) {}

    bool IgnoreCloseButton = false;  // for the views
    bool ShowBackgroundImage = true; // for the views
    // Scale the overlay in and out (0.3 s / 0.2 s) instead of showing and hiding it at once.
    bool AnimationEnabled = true;

    OverlayParams(const OverlayParams&) = default;
    OverlayParams& operator=(const OverlayParams&) = default;
};

// The loading overlay: content type "LoadingOverlay", close button not ignored, background shown.
class LoadingOverlayParams : public OverlayParams {
public:
    explicit LoadingOverlayParams(bool animationEnabled)
        : OverlayParams(AsyncPopupParams::DefaultLoadingOverlayContentType, false, true, animationEnabled) {}

    LoadingOverlayParams(const LoadingOverlayParams&) = default;
    LoadingOverlayParams& operator=(const LoadingOverlayParams&) = default;
};

using ContentParamsPtr = std::shared_ptr<ContentParams>;
using PanelParamsPtr = std::shared_ptr<PanelParams>;
using PopupParamsPtr = std::shared_ptr<PopupParams>;
using AsyncPopupParamsPtr = std::shared_ptr<AsyncPopupParams>;
using OverlayParamsPtr = std::shared_ptr<OverlayParams>;

} // namespace KavroNavigation::Models
