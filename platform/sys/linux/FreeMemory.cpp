/*
 * Asks glibc to hand freed heap memory back to the system.
 */
#include "platform/sys/FreeMemory.h"

#include <malloc.h>

namespace ovix::platform {

void ReturnFreeMemory() {
    ::malloc_trim(0);
}

}  // namespace ovix::platform
