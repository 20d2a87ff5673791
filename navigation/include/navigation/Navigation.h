#pragma once
// The navigation framework: panels (one at a time), popups (queued or stacked, one at a time),
// overlays (one at a time, above both), background dimming and asynchronously prepared popups.
//
// Set-up: call RegisterNavigationComponents() once at start-up (before loading scene files that
// name these components), then put on one root object a Canvas and a Nav (which brings the three
// managers), define each content type's view in the managers' "Default" variation (editor data or
// AddDefinition), and keep every view's object inactive. Reach the managers through Nav.
#include "navigation/AsyncPopupView.h"
#include "navigation/BlackenManager.h"
#include "navigation/CommonContentTypes.h"
#include "navigation/ContentBase.h"
#include "navigation/IPanelAnimationsHandler.h"
#include "navigation/Models/ContentParams.h"
#include "navigation/Nav.h"
#include "navigation/OverlayManager.h"
#include "navigation/OverlayView.h"
#include "navigation/PanelManager.h"
#include "navigation/PanelView.h"
#include "navigation/PopupManager.h"
#include "navigation/PopupView.h"

namespace KavroNavigation {

// Registers the framework's components with the scene file loader (PanelView, PopupView,
// OverlayView, AsyncPopupView, PanelManager, PopupManager, OverlayManager, TovNavigation, Nav,
// BlackenManager, under these names). Calling it again does nothing.
void RegisterNavigationComponents();

} // namespace KavroNavigation
