#pragma once
// Wires the service client's events to the common screens when the application starts: an
// update-required event stacks the update popup ahead of every waiting popup; a consent request
// opens the tracking-consent overlay, or, while another overlay is up, on the next overlay close
// (after which this run ignores further requests).
#include <string>

namespace Game::Scripts::Controllers {

class CommonUiController {
public:
    CommonUiController() = delete;

    // The load-time start-up; the program runs it once before the first scene loads. A second call
    // while the engine lives does nothing.
    static void Initialize();
    static void OnIDFACustomUiAuthorizationInitiated(bool openedAtStart, bool isInitial);
    static void OverlayOnClosed(const std::string& contentType);
    static void OnUpdateRequired();

private:
    static void OpenConsentOverlay();
};

} // namespace Game::Scripts::Controllers
