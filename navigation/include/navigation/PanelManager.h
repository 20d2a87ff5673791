#pragma once
// Shows one full-screen panel at a time.
//
//   Nav::Panel()->Open("LoadingPanel");            // refused while another panel is active
//   Nav::Panel()->ChangePanel("InGamePanel");      // closes the active panel first
//   Nav::Panel()->ChangePanel(std::make_shared<MyPanelParams>(...));
//   Nav::Panel()->Close();
//
// Panels close synchronously: Close raises Closing and Closed within the call, so Close followed
// by Open in the same frame works. ChangePanel with no active panel opens the new one within the
// call; with an active panel it closes that one within the call and opens the new one one
// fixed-update interval (real time) later. ChangePanel to the type already shown does nothing.
//
// Refusals (absent result, nothing changed, error line):
//   Open while a panel is active       "<active type> is ALREADY opened. Close it or use ChangePanel"   [PanelManager]
//   ChangePanel / Open without params, of an undefined type, or of a view that is no panel:
//   "Content Params could NOT be found!" / "Content Definition could NOT be found!" [ContentManagerBase],
//   "Content type <type> is not defined as a panel!" [PanelManager]. ChangePanel checks this before
//   it closes anything, so a bad request leaves the current panel on screen.
#include <string>

#include "navigation/ContentManagerBase.h"
#include "navigation/PanelView.h"

namespace KavroNavigation {

class PanelManager : public ContentManagerBase {
public:
    // The panel that closed last.
    Platform::Ref<PanelView> PreviousPanelView;

    // The active view as a panel (nullptr when idle).
    PanelView* ActivePanelView() const;

    ContentBase* Open(const std::string& contentType);
    virtual ContentBase* Open(Models::PanelParamsPtr p);
    void ChangePanel(const std::string& contentType);
    void ChangePanel(Models::PanelParamsPtr p);
    // The panel view defined for a type; nullptr (and the error "Content type <type> is not
    // defined as a panel!") when the type is undefined or its view is no panel.
    PanelView* GetPanelView(const std::string& contentType);

    // Raises Closing, closes the active panel (Close, then OnClosed): Closed is raised within the call.
    void Close() override;
    void ContentClosed(bool isSuccess) override;

    static void DeclareFields(Platform::FieldList<PanelManager>& f) { f.Inherit<ContentManagerBase>(); }

protected:
    KavroLog::KavLog Log{"PanelManager", KavroLog::DebugLevels::Info};

private:
    // The refusals an open would meet for p's content, checked without side effects.
    bool CanOpen(const Models::PanelParamsPtr& p);
};

} // namespace KavroNavigation
