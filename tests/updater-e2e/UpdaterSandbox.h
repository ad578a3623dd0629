#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/updater-e2e/ChildProcess.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::updater::e2e {

// A private world for whole updater runs: a program folder holding a copy of the built
// updater (a copy, since the program folder comes from the resolved program file), and
// runtime, settings and home folders of its own.
class CUpdaterSandbox {
public:
    CUpdaterSandbox();
    CUpdaterSandbox(const CUpdaterSandbox&) = delete;
    CUpdaterSandbox& operator=(const CUpdaterSandbox&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Root() const { return root_; }
    std::string ProgramFolder() const { return root_ + "/program"; }
    std::string Desktop() const { return root_ + "/home/Desktop"; }
    std::string PackagePath() const { return ProgramFolder() + "/Download/update.ovix"; }
    std::string LocalControl() const { return ProgramFolder() + "/conupdate.cfg"; }
    std::string LauncherPath() const { return ProgramFolder() + "/Ovix"; }

    // Added to the environment of every program the sandbox starts ("DISPLAY=:97").
    std::vector<std::string> extraEnvironment;

    // The environment every program of the sandbox runs with; no display unless asked.
    std::vector<std::string> Environment(const std::string& updateUrl, bool display = false) const;

    // Starts the updater; Wait() on the result gives its exit code.
    std::unique_ptr<CChildProcess> StartUpdater(const std::string& updateUrl,
                                                const std::string& stderrFile = {},
                                                bool display = false) const;

    // Another process that holds a named mutex until it is dropped. Null when it could not
    // take it within a few seconds.
    std::unique_ptr<CChildProcess> HoldMutex(const std::string& name) const;
    // The stand-in main client, logging what it receives into `logFile`, its window up.
    std::unique_ptr<CChildProcess> StartMainClient(const std::string& logFile) const;
    // The messages the main client logged, up to a marker message posted now: everything
    // posted before the marker is in the log by the time the marker is.
    std::vector<std::string> MainClientMessages(const std::string& logFile) const;

    // Whether a named mutex exists right now in the sandbox's runtime folder.
    bool MutexExists(const std::string& name) const;

private:
    testing::CTempFolder folder_;
    std::string root_;
    bool ready_ = false;
};

using testing::ControlFile;
using testing::ReadFile;
using testing::WriteFile;

inline constexpr auto kRunTimeout = std::chrono::seconds(30);

}  // namespace ovix::updater::e2e
