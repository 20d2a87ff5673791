#pragma once
// Lists of content types as editor data: {"List": ["A", "B"]}.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/SerializableDictionary.h"
#include "platform/core/Fields.h"

namespace KavroNavigation {

struct ListContainer {
    std::vector<std::string> List;

    ListContainer() = default;
    explicit ListContainer(std::vector<std::string> list) : List(std::move(list)) {}

    bool Contains(const std::string& item) const { return std::find(List.begin(), List.end(), item) != List.end(); }
    bool operator==(const ListContainer&) const = default;

    static void DeclareFields(Platform::FieldList<ListContainer>& f);
};

// Panel content type -> the popups that may still show on that panel (the exceptions).
class PanelBlackListDictionary : public KavroUtils::SerializableDictionary::SerializableDictionary<std::string, ListContainer> {};

} // namespace KavroNavigation
