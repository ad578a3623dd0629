// Everything the update procedure does outside its own program folder: download jobs, the
// named mutexes shared with the launcher, the desktop shortcut, the message to the main client
// and the disk-space message. The procedure's decisions are tested against a recording fake;
// the program uses CSystemEnvironment.
#pragma once

#include <cstdint>
#include <string>

namespace ovix::updater {

// What one download job left behind.
struct JobOutcome {
    bool started = false;   // false when the job's thread could not be started
    int result = 3;         // 0 completed, 3 failed
    bool diskFull = false;  // the server's file would not fit on the disk
    bool tooLarge = false;  // the server's file was larger than the job's size limit
    bool stalled = false;   // the server sent too slowly (or a small file not in its time)
    std::string url;        // what the job fetched
};

// Files up to this size (the control file, signatures) are small: besides the minimum speed
// every job has, a job for one must end within kSmallFileTimeLimitMs.
inline constexpr std::int64_t kSmallFileBytes = 64 * 1024;
inline constexpr int kSmallFileTimeLimitMs = 120000;

class IUpdateEnvironment {
public:
    virtual ~IUpdateEnvironment() = default;

    // Fetches `url` into `path` (through `path` + ".down") and waits for the job to end. A
    // file larger than `sizeLimit` bytes (0: any size) is not taken: the job fails with
    // tooLarge before writing anything. A job with a size limit up to kSmallFileBytes also
    // has a time limit; any job ends, stalled, when the server sends too slowly.
    virtual JobOutcome RunJob(const std::string& url, const std::string& path,
                              std::int64_t sizeLimit) = 0;

    // One look at the launcher's running mutex: true while a launcher holds it. The probe
    // itself leaves nothing behind.
    virtual bool LauncherRunning() = 0;

    // The mutex that keeps a starting launcher out while its program file is replaced. False
    // when it cannot be held (the named objects cannot be used right now).
    virtual bool HoldReplaceMutex() = 0;
    virtual void ReleaseReplaceMutex() = 0;

    virtual void MakeDesktopShortcut() = 0;
    virtual void NotifyMainClient() = 0;
    virtual void ShowDiskFullMessage() = 0;
    // One line about an update file that was refused (its signature did not verify).
    virtual void ReportUpdateProblem(const std::string& text) = 0;
};

}  // namespace ovix::updater
