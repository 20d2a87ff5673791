/*
 * Declares ScoreMultiplier by name, so that each end part can carry its own value.
 */
#include "game/flow/EndPlatformPart.h"

#include "platform/core/FieldCodec.h"

namespace Game::Scripts::Behaviours {

void EndPlatformPart::DeclareFields(Platform::FieldList<EndPlatformPart>& f) {
    f.Add("ScoreMultiplier", &EndPlatformPart::ScoreMultiplier);
}

} // namespace Game::Scripts::Behaviours
