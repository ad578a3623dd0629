// Builds without windows: the start-up failure goes to the host only.
#include "webcall/control/ui/StartupNotice.h"

namespace ovix::webcall {

bool ShowStartupNotice(const std::string&, const std::string&) {
    return false;
}

void PumpStartupNotices() {}

bool CreatedApplication() {
    return false;
}

}  // namespace ovix::webcall
