/*
 * Lists the canvas group's alpha, interactable and raycast-blocking settings under the names used
 * for its fields.
 */
#include "platform/ui/CanvasGroup.h"

#include "platform/core/FieldCodec.h"

namespace Platform::UI {

void CanvasGroup::DeclareFields(FieldList<CanvasGroup>& f) {
    f.Add("alpha", &CanvasGroup::alpha);
    f.Add("interactable", &CanvasGroup::interactable);
    f.Add("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}

} // namespace Platform::UI
