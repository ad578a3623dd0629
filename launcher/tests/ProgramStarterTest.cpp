/*
 * Checks the order and retry rules of CProgramStarter through a recording start function: the main
 * client starts shown and the updater hidden, only the main client's start is retried, and the
 * updater waits for a running main client only up to a given bound. Two tests start real processes
 * with platform::StartProgram inside the recorder's hook, so the wait and the reaping can be seen
 * through kill(pid, 0). FinishAndLaunch is also checked: it removes the downloaded package files
 * and calls the hide callback between the two starts.
 */
#include "launcher/core/ProgramStarter.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "launcher/tests/LauncherFixture.h"

namespace ovix::launcher {
namespace {

using platform::CProcessHandle;
using platform::ShowCommand;
using test::CProgramFolder;
using test::CStartRecorder;
using test::StartCall;

// Signal 0 sends nothing and only reports whether the process exists. Only ESRCH counts as gone,
// so other errors such as EPERM count as alive. A process that ended but has not been reaped still
// counts as alive.
bool IsAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(ProgramStarterTest, StartsMainClientShownThenUpdaterHidden) {
    CProgramFolder programs;
    CStartRecorder recorder;
    CProgramStarter starter(programs.Path(), recorder.Function());
    starter.StartPrograms();
    const std::vector<StartCall> expected = {{"Ovixmain", "", ShowCommand::kShow},
                                             {"Pullpatch", "", ShowCommand::kHide}};
    EXPECT_EQ(recorder.calls, expected);
}

TEST(ProgramStarterTest, FailingMainClientIsTriedFiveTimesAndTheUpdaterStillStarts) {
    struct Case {
        int mainClientFailures;
        int expectedMainClientCalls;
    };
    // The hook fails while failures-- is still above zero. With 2 failures, the first two calls
    // fail (2, then 1) and the third succeeds: 3 calls. With 5 or 100 failures, the starter stops
    // at five attempts.
    for (const Case c : {Case{0, 1}, Case{2, 3}, Case{4, 5}, Case{5, 5}, Case{100, 5}}) {
        CProgramFolder programs;
        CStartRecorder recorder;
        int failures = c.mainClientFailures;
        recorder.succeeds = [&](const std::string& program) {
            return program != "Ovixmain" || failures-- <= 0;
        };
        // A wait on a started process would hang here if a failed start produced one.
        CProgramStarter starter(programs.Path(), recorder.Function(), 60000);
        starter.StartPrograms();
        EXPECT_EQ(recorder.Count("Ovixmain"), c.expectedMainClientCalls) << c.mainClientFailures;
        EXPECT_EQ(recorder.Count("Pullpatch"), 1);
        EXPECT_EQ(recorder.calls.back().program, "Pullpatch");
    }
}

TEST(ProgramStarterTest, FailingUpdaterIsNotRetried) {
    CProgramFolder programs;
    CStartRecorder recorder;
    recorder.succeeds = [](const std::string& program) { return program != "Pullpatch"; };
    CProgramStarter starter(programs.Path(), recorder.Function());
    starter.StartPrograms();
    EXPECT_EQ(recorder.Count("Pullpatch"), 1);
}

// A real main client that ends at once: the updater must come only after it has ended.
TEST(ProgramStarterTest, WaitEndsWhenTheMainClientEnds) {
    CProgramFolder programs;
    CStartRecorder recorder;
    pid_t mainClient = -1;
    bool mainClientGoneWhenUpdaterStarts = false;
    recorder.onStart = [&](const std::string& program, CProcessHandle* process) {
        if (program == "Ovixmain") {
            ASSERT_TRUE(platform::StartProgram("/bin/true", "", ShowCommand::kShow, process));
            mainClient = process->Pid();
        } else {
            // Checked at the moment the updater's start is recorded, which is after the starter's
            // wait.
            mainClientGoneWhenUpdaterStarts = !IsAlive(mainClient);
        }
    };
    CProgramStarter starter(programs.Path(), recorder.Function(), 60000);
    starter.StartPrograms();
    EXPECT_TRUE(mainClientGoneWhenUpdaterStarts) << "ended and reaped by the wait";
}

TEST(ProgramStarterTest, WaitIsBoundedWhileTheMainClientRuns) {
    CProgramFolder programs;
    CStartRecorder recorder;
    pid_t mainClient = -1;
    bool mainClientRunningWhenUpdaterStarts = false;
    const std::string sleeper = programs.Path() + "/sleeper";
    std::ofstream(sleeper) << "#!/bin/sh\nexec sleep 30\n";
    std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
    recorder.onStart = [&](const std::string& program, CProcessHandle* process) {
        if (program == "Ovixmain") {
            ASSERT_TRUE(platform::StartProgram(sleeper, "", ShowCommand::kShow, process));
            mainClient = process->Pid();
        } else {
            mainClientRunningWhenUpdaterStarts = IsAlive(mainClient);
        }
    };
    // A small bound, so the updater starts while the 30-second sleeper still runs. Afterwards the
    // sleeper is killed and reaped through a handle of its own, so no process is left behind.
    CProgramStarter starter(programs.Path(), recorder.Function(), 100);
    starter.StartPrograms();
    EXPECT_TRUE(mainClientRunningWhenUpdaterStarts);
    ASSERT_GT(mainClient, 0);
    ::kill(mainClient, SIGKILL);
    CProcessHandle reaper(platform::NativeProcess{mainClient, 0});
    EXPECT_EQ(reaper.Wait(10000), platform::WaitResult::kExited);
}

TEST(ProgramStarterTest, FinishAndLaunchRemovesPackageAndHidesWindowBeforeTheWait) {
    for (const bool packageThere : {true, false}) {
        CProgramFolder programs;
        if (packageThere) {
            programs.MakeFile("Download/update.ovix");
            programs.MakeFile("Download/update.ovix.sig");
        }
        CStartRecorder recorder;
        std::vector<std::string> steps;
        recorder.onStart = [&](const std::string& program, CProcessHandle*) {
            steps.push_back(program + (programs.Has("Download/update.ovix") ? " +pkg" : ""));
        };
        CProgramStarter starter(programs.Path(), recorder.Function());
        starter.FinishAndLaunch([&] { steps.push_back("hide"); });
        // The package check is recorded on each start. Neither start shows " +pkg", so the package
        // is already gone when the main client starts, and the hide callback runs between the two
        // starts.
        EXPECT_EQ(steps, (std::vector<std::string>{"Ovixmain", "hide", "Pullpatch"}));
        const std::vector<StartCall> expected = {{"Ovixmain", programs.Path(), ShowCommand::kShow},
                                                 {"Pullpatch", "", ShowCommand::kHide}};
        EXPECT_EQ(recorder.calls, expected);
        // With the package present, Download was made for it and must stay, emptied of the two
        // files. Without it, Download never existed.
        EXPECT_EQ(programs.Has("Download"), packageThere) << "only the package files go";
        EXPECT_FALSE(programs.Has("Download/update.ovix.sig"));
    }
}

}  // namespace
}  // namespace ovix::launcher
