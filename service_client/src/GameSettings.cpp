#include "service_client/GameSettings.h"

#include "platform/core/FieldCodec.h"

namespace KavroGM {

void GameSettings::DeclareFields(Platform::FieldList<GameSettings>& f) {
    f.Add("AppStoreId", &GameSettings::AppStoreId);
    f.Add("PersistentProgressEnabled", &GameSettings::PersistentProgressEnabled);
}

} // namespace KavroGM
