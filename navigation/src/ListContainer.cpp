/*
 * Declares List as a field of ListContainer under its own name.
 */
#include "navigation/ListContainer.h"

#include "platform/core/FieldCodec.h"

namespace KavroNavigation {

void ListContainer::DeclareFields(Platform::FieldList<ListContainer>& f) {
    f.Add("List", &ListContainer::List);
}

} // namespace KavroNavigation
