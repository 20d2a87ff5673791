#pragma once
// The product switches set in the scene on the service controller.
#include <string>

#include "platform/core/Fields.h"

namespace KavroGM {

struct GameSettings {
    std::string AppStoreId;
    bool PersistentProgressEnabled = false;
    // Not stored in the scene.
    bool SubscriptionEnabled = false;
    bool LegacyMarketingEnabled = true;

    static void DeclareFields(Platform::FieldList<GameSettings>& f);
};

} // namespace KavroGM
