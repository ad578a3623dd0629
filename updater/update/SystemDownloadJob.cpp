#include <system_error>
#include <thread>

#include "updater/http/DownloadJob.h"
#include "updater/update/SystemEnvironment.h"

namespace ovix::updater {

JobOutcome CSystemEnvironment::RunJob(const std::string& url, const std::string& path,
                                      std::int64_t sizeLimit) {
    DownloadJobSlot slot;
    slot.jobUrl = url;
    slot.jobPath = path;
    slot.sizeLimit = sizeLimit;
    if (sizeLimit > 0 && sizeLimit <= kSmallFileBytes) {
        slot.totalTimeLimitMs = kSmallFileTimeLimitMs;
    }
    JobOutcome outcome;
    outcome.url = url;
    try {
        // The job thread waits for the job's own worker; this thread waits for the job.
        std::thread job(RunDownloadJob, &slot);
        job.join();
    } catch (const std::system_error&) {
        return outcome;  // no thread: the run ends here
    }
    outcome.started = true;
    outcome.result = slot.jobResult;
    outcome.diskFull = slot.diskFull != 0;
    outcome.tooLarge = slot.tooLarge != 0;
    outcome.stalled = slot.stalled != 0;
    return outcome;
}

}  // namespace ovix::updater
