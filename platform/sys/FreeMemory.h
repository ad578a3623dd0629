// Gives memory that the program has freed back to the system. The allocator keeps freed
// blocks for reuse, so a burst that is over (a flood of large frames) would otherwise keep
// the process's resident size at its peak.
#pragma once

namespace ovix::platform {

// Returns free pages of every allocator arena to the system. Costs a walk over the
// arenas: call it after a large burst has been freed, not per allocation.
void ReturnFreeMemory();

}  // namespace ovix::platform
