#include "service_client/KavGmLiveTune.h"

#include "platform/core/Screen.h"

namespace KavroGM {

KavGmLiveTune::KavGmLiveTune() : _initialWidth(Platform::Screen::width()), _initialHeight(Platform::Screen::height()) {}

} // namespace KavroGM
