#include "HatShowcase.h"

#include <ostream>

namespace Roofshot::App {

int RunHatShowcase(const HatShowcaseOptions&, std::ostream&, std::ostream& err) {
    err << "roofshot: the hat showcase is not built yet\n";
    return 1;
}

} // namespace Roofshot::App
