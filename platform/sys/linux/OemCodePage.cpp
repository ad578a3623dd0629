/*
 * Hands OVIX_OEMCP and the locale variables, each possibly null, to OemCodePageFrom in that order.
 */
#include "platform/sys/OemCodePage.h"

#include <cstdlib>

namespace ovix::platform {

unsigned OemCodePage() {
    return OemCodePageFrom(std::getenv("OVIX_OEMCP"), std::getenv("LC_ALL"),
                           std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace ovix::platform
