/*
 * Stands in for the server and the system in tests. RunJob answers each URL from the maps and sets
 * the test fills in, writing a served body through path + ".down" the way the real job does. Every
 * call is appended to the journal, and Jobs filters the job entries back out.
 */
#include "updater/update/tests/FakeEnvironment.h"

#include <sys/stat.h>

#include <filesystem>

#include "updater/update/tests/TempFolder.h"

namespace ovix::updater::testing {

JobOutcome CFakeEnvironment::RunJob(const std::string& url, const std::string& path,
                                    std::int64_t sizeLimit) {
    const std::string resource = url.substr(std::string(kServerUrl).size());
    journal.push_back("job " + resource);
    sizeLimits[resource] = sizeLimit;
    std::error_code ec;
    // On error file_size returns the all-ones value, which is above 0, so ec must also be checked;
    // an empty or missing file is not counted.
    if (std::filesystem::file_size(path + ".down", ec) > 0 && !ec) {
        leftoversAtJobStart.push_back(path + ".down");
    }
    // Looked at before anything is written, so this shows the mode a leftover temporary file had.
    if (resource == "/patch/Ovix") {
        struct stat st {};
        launcherTemporaryMode =
            ::stat((path + ".down").c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    JobOutcome outcome;
    outcome.url = url;
    // The checks below run in a fixed order, so notStarted wins over stalled, which wins over
    // diskFull, cutShort, a missing resource and tooLarge.
    outcome.started = notStarted.count(resource) == 0;
    if (!outcome.started) {
        return outcome;
    }
    if (stalled.count(resource) != 0) {
        outcome.stalled = true;
        return outcome;
    }
    if (diskFull.count(resource) != 0) {
        outcome.diskFull = true;
        return outcome;
    }
    if (const auto cut = cutShort.find(resource); cut != cutShort.end()) {
        // The bytes stay in the temporary file with result still 3, and the target is not touched.
        WriteFile(path + ".down", cut->second);
        return outcome;
    }
    const auto it = served.find(resource);
    if (it == served.end()) {
        return outcome;  // 404, or no server at all
    }
    if (sizeLimit > 0 && static_cast<std::int64_t>(it->second.size()) > sizeLimit) {
        outcome.tooLarge = true;  // refused on the announced length, nothing written
        return outcome;
    }
    // Like the real job: the body goes into the temporary file, which is then moved into place.
    WriteFile(path + ".down", it->second);
    // A failed rename is ignored and the job still reports 0.
    std::filesystem::rename(path + ".down", path, ec);
    outcome.result = 0;
    return outcome;
}

bool CFakeEnvironment::LauncherRunning() {
    journal.push_back("launcher?");
    // With launcherRunningLooks at 2, the looks return true, true, then false.
    if (launcherRunningLooks > 0) {
        --launcherRunningLooks;
        return true;
    }
    return false;
}

bool CFakeEnvironment::HoldReplaceMutex() {
    journal.push_back("hold");
    replaceMutexHeld = replaceMutexAvailable;
    return replaceMutexHeld;
}

void CFakeEnvironment::ReleaseReplaceMutex() {
    journal.push_back("release");
    replaceMutexHeld = false;
}

std::vector<std::string> CFakeEnvironment::Jobs() const {
    std::vector<std::string> jobs;
    for (const std::string& entry : journal) {
        if (entry.rfind("job ", 0) == 0) {
            jobs.push_back(entry.substr(4));
        }
    }
    return jobs;
}

}  // namespace ovix::updater::testing
