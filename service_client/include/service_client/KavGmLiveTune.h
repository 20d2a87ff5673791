#pragma once
// Live quality tuning: holds the screen size the game started with and tells when a quality
// setting has been applied.
#include "platform/core/Event.h"

namespace KavroGM {

class KavGmLiveTune {
public:
    KavGmLiveTune();

    // Raised with the quality setting (1..10) that was applied.
    Platform::Event<int> QualitySettingsApplied;

    int InitialWidth() const { return _initialWidth; }
    int InitialHeight() const { return _initialHeight; }

private:
    int _initialWidth;
    int _initialHeight;
};

} // namespace KavroGM
