/*
 * Builds a private root from a temporary folder and starts the updater, the IPC probe and the main
 * client as child processes whose environment points home, config, runtime and update URL into
 * that root. Readiness of a probe or client is found by polling up to 500 times at 10 ms (about
 * five seconds), and a null pointer means it never came. MainClientMessages posts a marker and
 * rereads the log until the marker shows, so earlier messages are counted only once it appears.
 * Check Ready() after construction before starting anything.
 */
#include "tests/updater-e2e/UpdaterSandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace ovix::updater::e2e {

namespace fs = std::filesystem;

CUpdaterSandbox::CUpdaterSandbox() : root_(folder_.Path()) {
    // An empty path means the temporary folder could not be made; ready_ then stays false.
    if (root_.empty()) {
        return;
    }
    // The same error code is reused by every step, so ready_ is set only from the last one, the
    // copy of the updater.
    std::error_code ec;
    fs::create_directories(ProgramFolder(), ec);
    fs::create_directories(Desktop(), ec);
    fs::create_directories(root_ + "/config", ec);
    ::mkdir((root_ + "/runtime").c_str(), 0700);
    fs::copy_file(OVIX_PULLPATCH_PATH, ProgramFolder() + "/Pullpatch", ec);
    ready_ = !ec;
}

std::vector<std::string> CUpdaterSandbox::Environment(const std::string& updateUrl,
                                                      bool display) const {
    // Falls back to /usr/bin:/bin when PATH is unset.
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {
        std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
        "HOME=" + root_ + "/home",
        "XDG_CONFIG_HOME=" + root_ + "/home/.config",
        "OVIX_RUNTIME_DIR=" + root_ + "/runtime",
        "OVIX_CONFIG_DIR=" + root_ + "/config",
        "OVIX_UPDATE_URL=" + updateUrl,
        "LANG=C.UTF-8",
    };
    if (display) {
        environment.push_back("QT_QPA_PLATFORM=offscreen");
    }
    // Extra entries such as "DISPLAY=:97" come after the fixed ones.
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Sanitizer settings of the build under test travel along.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

std::unique_ptr<CChildProcess> CUpdaterSandbox::StartUpdater(const std::string& updateUrl,
                                                             const std::string& stderrFile,
                                                             bool display) const {
    CChildProcess::Options options;
    options.args = {ProgramFolder() + "/Pullpatch"};
    options.environment = Environment(updateUrl, display);
    options.stderrFile = stderrFile;
    return std::make_unique<CChildProcess>(options);
}

std::unique_ptr<CChildProcess> CUpdaterSandbox::HoldMutex(const std::string& name) const {
    // The serial is shared by every sandbox and gives each probe its own output file, so a later
    // call never reads an earlier probe's "created".
    static int serial = 0;
    const std::string said = root_ + "/probe-" + std::to_string(++serial) + ".out";
    CChildProcess::Options options;
    options.args = {OVIX_IPC_PROBE_PATH, "mutex", name};
    options.environment = Environment("");
    options.stdoutFile = said;
    options.holdStdin = true;
    auto probe = std::make_unique<CChildProcess>(options);
    // Waits up to 500 × 10 ms for the probe to report "created\n"; otherwise the probe is dropped
    // and null returned.
    for (int i = 0; i < 500; ++i) {
        if (ReadFile(said) == "created\n") {
            return probe;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

namespace {

// Puts the probe's path before the arguments and returns its exit code, waiting up to 10 seconds.
int RunProbe(const CUpdaterSandbox& sandbox, std::vector<std::string> args) {
    args.insert(args.begin(), OVIX_IPC_PROBE_PATH);
    CChildProcess::Options options;
    options.args = std::move(args);
    options.environment = sandbox.Environment("");
    CChildProcess probe(options);
    return probe.Wait(std::chrono::seconds(10));
}

// The log line the main client writes for the marker posted as "1 0 0".
constexpr const char* kMarker = "message 1 0 0";

}  // namespace

std::unique_ptr<CChildProcess> CUpdaterSandbox::StartMainClient(const std::string& logFile) const {
    CChildProcess::Options options;
    options.args = {OVIX_MAINCLIENT_PATH, "--log", logFile};
    options.environment = Environment("");
    auto client = std::make_unique<CChildProcess>(options);
    for (int i = 0; i < 500; ++i) {
        // The client counts as up once the probe's "find Ovixmain" exits with 0.
        if (RunProbe(*this, {"find", "Ovixmain"}) == 0) {
            return client;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

std::vector<std::string> CUpdaterSandbox::MainClientMessages(const std::string& logFile) const {
    if (RunProbe(*this, {"post", "Ovixmain", "1", "0", "0"}) != 0) {
        return {"marker not posted"};
    }
    // Each pass rereads the whole log from the start and collects lines afresh; a failure returns
    // a one-element list naming what went wrong, which a test comparing lists will print.
    for (int i = 0; i < 500; ++i) {
        std::vector<std::string> messages;
        std::istringstream log(ReadFile(logFile));
        std::string line;
        while (std::getline(log, line)) {
            if (line == kMarker) {
                return messages;
            }
            messages.push_back(line);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {"marker not logged"};
}

// Exit code 0 of the probe's "exists" means the mutex is there.
bool CUpdaterSandbox::MutexExists(const std::string& name) const {
    return RunProbe(*this, {"exists", name}) == 0;
}

}  // namespace ovix::updater::e2e
