#include "stats/BaseStat.h"

namespace Tovarel::Plugins::TovStats::Models {

bool BaseStat::SetValue(std::type_index /*type*/, TypeNameFn /*typeName*/, std::any /*value*/) {
    SetIsDirty(true);
    return true;
}

} // namespace Tovarel::Plugins::TovStats::Models
