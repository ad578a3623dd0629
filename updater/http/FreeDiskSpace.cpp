/*
 * Reports the free bytes on the file system that holds the program folder, unless
 * SetFreeDiskSpaceProbe has installed a probe, which then answers instead.
 */
#include "updater/http/FreeDiskSpace.h"

#include <mutex>
#include <optional>
#include <utility>

#include "platform/sys/ProgramFolder.h"
#include "platform/sys/RegularFile.h"

namespace ovix::updater {

namespace {

std::mutex& ProbeLock() {
    static std::mutex lock;
    return lock;
}

FreeDiskSpaceProbe& Probe() {
    static FreeDiskSpaceProbe probe;  // guarded by ProbeLock()
    return probe;
}

bool QueryFileSystem(std::uint64_t* freeBytes) {
    const std::optional<std::uint64_t> free =
        platform::FreeBytesOnFileSystemOf(platform::ProgramFolder());
    // When the size cannot be read, *freeBytes is left untouched and false is returned.
    if (!free) {
        return false;
    }
    *freeBytes = *free;
    return true;
}

}  // namespace

bool GetFreeDiskSpace(std::uint64_t* freeBytes) {
    FreeDiskSpaceProbe probe;
    {
        std::lock_guard<std::mutex> guard(ProbeLock());
        // The probe is read under the lock but called outside it, so a slow probe never holds the
        // lock against SetFreeDiskSpaceProbe.
        probe = Probe();
    }
    // A probe that tests false falls back to the real file system.
    return probe ? probe(freeBytes) : QueryFileSystem(freeBytes);
}

void SetFreeDiskSpaceProbe(FreeDiskSpaceProbe probe) {
    std::lock_guard<std::mutex> guard(ProbeLock());
    Probe() = std::move(probe);
}

}  // namespace ovix::updater
