#pragma once
// Which view serves which content type, as editor data. A scene file writes each dictionary as
// {"keys": [...], "values": [...]}:
//   "Variations": {"keys": ["Default"],
//                  "values": [{"keys": ["GameOverPanel"], "values": [{"ref": 12}]}]}
#include <string>

#include "foundation/SerializableDictionary.h"
#include "navigation/ContentBase.h"
#include "platform/core/Object.h"

namespace KavroNavigation {

// Content type -> its view (one view per content type).
class ContentDefinitionDictionary
    : public KavroUtils::SerializableDictionary::SerializableDictionary<std::string, Platform::Ref<ContentBase>> {};

// UI variation name -> the content definitions of that variation. The managers always use
// "Default".
class UiVariationsDictionary
    : public KavroUtils::SerializableDictionary::SerializableDictionary<std::string, ContentDefinitionDictionary> {};

} // namespace KavroNavigation
