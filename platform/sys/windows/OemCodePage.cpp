#include "platform/sys/OemCodePage.h"

#include <windows.h>

#include <cstdlib>

namespace ovix::platform {

unsigned OemCodePage() {
    // OVIX_OEMCP stands in for the system's setting where a test or a user wants another one.
    if (const unsigned chosen = CodePageNumber(std::getenv("OVIX_OEMCP")); chosen != 0) {
        return chosen;
    }
    return ::GetOEMCP();
}

}  // namespace ovix::platform
