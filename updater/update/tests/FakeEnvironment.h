#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "updater/update/UpdateEnvironment.h"

namespace ovix::updater::testing {

// Plays the server and the system for the update procedure: each job "downloads" the text
// served under its URL's path, and every call is written to a journal in order.
class CFakeEnvironment : public IUpdateEnvironment {
public:
    // Resources the fake server has, by path ("/patch/v1.ovix").
    std::map<std::string, std::string> served;
    // Paths whose job is refused for disk space, or whose thread does not start.
    std::set<std::string> diskFull;
    std::set<std::string> notStarted;
    // Paths whose server sends too slowly: the job ends stalled.
    std::set<std::string> stalled;
    // Paths whose job writes these bytes into its temporary file and then fails (a body cut
    // short).
    std::map<std::string, std::string> cutShort;
    // The size limit each job was given, by resource.
    std::map<std::string, std::int64_t> sizeLimits;
    // How many looks at the launcher's mutex still find it held.
    int launcherRunningLooks = 0;

    // "job /patch/v1.ovix", "launcher?", "hold", "release", "shortcut", "notify", "diskfull",
    // "report".
    std::vector<std::string> journal;
    // The lines given to ReportUpdateProblem.
    std::vector<std::string> reports;
    // Temporary files of a job's target that held bytes when the job began.
    std::vector<std::string> leftoversAtJobStart;
    // Mode of the launcher job's temporary file when that job began (0: none there).
    unsigned launcherTemporaryMode = 0;
    bool replaceMutexHeld = false;
    // Whether the replace mutex can be had.
    bool replaceMutexAvailable = true;

    JobOutcome RunJob(const std::string& url, const std::string& path,
                      std::int64_t sizeLimit) override;
    bool LauncherRunning() override;
    bool HoldReplaceMutex() override;
    void ReleaseReplaceMutex() override;
    void MakeDesktopShortcut() override { journal.push_back("shortcut"); }
    void NotifyMainClient() override { journal.push_back("notify"); }
    void ShowDiskFullMessage() override { journal.push_back("diskfull"); }
    void ReportUpdateProblem(const std::string& text) override {
        journal.push_back("report");
        reports.push_back(text);
    }

    // The journal's job entries only.
    std::vector<std::string> Jobs() const;
};

inline constexpr const char* kServerUrl = "http://updates.test";

}  // namespace ovix::updater::testing
