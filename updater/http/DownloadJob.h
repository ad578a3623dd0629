// One download job as the update procedure runs it: the job's fields live with the caller,
// RunDownloadJob (the body of the caller's job thread) fills in the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace ovix::updater {

class CHttpDownload;

struct DownloadJobSlot {
    std::string jobUrl;   // set before the job thread starts
    std::string jobPath;  // target file; the body goes through jobPath + ".down"
    int diskFull = 0;     // 1 when the server's file would not fit on the disk
    int jobResult = 3;    // 0 completed, 3 failed
    // Largest file the job takes (0: any); a larger one fails before any byte is written.
    std::int64_t sizeLimit = 0;
    int tooLarge = 0;  // 1 when the server's file was larger than sizeLimit
    // The longest the whole job may take (0: no limit beyond the minimum speed).
    int totalTimeLimitMs = 0;
    int stalled = 0;  // 1 when the job ended because the server was too slow
    // The running job's client while the job runs, else null.
    std::atomic<CHttpDownload*> currentDownload{nullptr};
};

// Makes a CHttpDownload, runs its worker on the slot's URL and path, waits for it, and hands
// back the result and the disk-full flag. Returns 0 (the thread's exit code).
int RunDownloadJob(DownloadJobSlot* slot);

}  // namespace ovix::updater
