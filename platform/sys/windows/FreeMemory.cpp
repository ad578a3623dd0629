#include "platform/sys/FreeMemory.h"

#include <malloc.h>

namespace ovix::platform {

void ReturnFreeMemory() {
    // Decommits the unused pages of the C runtime's heap.
    ::_heapmin();
}

}  // namespace ovix::platform
