#pragma once
// Marks a score platform at the end of the drift run with its multiplier.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Game::Scripts::Behaviours {

class EndPlatformPart : public Platform::Component {
public:
    int ScoreMultiplier = 1;

    static void DeclareFields(Platform::FieldList<EndPlatformPart>& f);
};

} // namespace Game::Scripts::Behaviours
