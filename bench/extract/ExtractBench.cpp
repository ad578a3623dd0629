// extract_bench [--files N] [--file-kb KB] [--runs N] [--folder PATH]
//
// Installs an update package of N files (default 2000 of 100 KB: 200 MB, half random and half
// text, deflated as ovixpack does) over an existing program folder with the update window's
// RUN path (offscreen window, bar and progress messages active, staged files, CRC checks and
// the final file-system flush included), and extracts the same archive with `unzip -o` over
// an existing folder, taking turns, each in a child process of its own so that its peak
// memory (ru_maxrss) is its own. `unzip -o` is also timed with one flush of the file system
// after it, the fair peer of the installation's flush. Prints best and median of each and the
// ratios, with the machine's load.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "launcher/ui/LauncherDlg.h"
#include "tools/ovixpack/PackageWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Figures of one child. seconds runs from just before fork to just after wait4, so it includes
// process start and exit. inner is whatever the child wrote back through the pipe, and stays 0 if
// it wrote nothing. peakKb is the child's ru_maxrss. ok is true only for a normal exit with status
// 0.
struct Run {
    double seconds = 0;  // whole child
    double inner = 0;    // the child's own measure (RUN alone), when it reports one
    long peakKb = 0;
    bool ok = false;
};

// Runs body(inner) in a forked child. The child sends its inner figure to the parent through a
// pipe, then exits with the body's code. If the pipe cannot be made, or the fork or wait4 fails,
// the result keeps ok false and every figure 0.
template <typename Body>
Run InChild(Body body) {
    Run run;
    int fds[2];
    if (::pipe(fds) != 0) {
        return run;
    }
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        double inner = 0;
        // The body sets inner through its reference. Unzip's body ignores it, so 0 is written
        // back.
        const int code = body(inner);
        (void)!::write(fds[1], &inner, sizeof inner);
        ::_exit(code);
    }
    ::close(fds[1]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        ::close(fds[0]);
        return run;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The read comes after wait4. By then both write ends are closed, so it returns the child's 8
    // bytes, or a short count if the child died before writing, and never blocks.
    if (::read(fds[0], &run.inner, sizeof run.inner) != sizeof run.inner) {
        run.inner = 0;
    }
    ::close(fds[0]);
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Seconds elapsed since `since`, as a double.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Builds the folder to be packed. Files go round-robin into lib0..lib19 (i % 20). Each file is
// fileKb*1024 bytes: the first half comes from a generator seeded with a fixed value, so every run
// packs the same bytes; the second half is the repeated text line. With fileKb 100, each file has
// 51200 random and 51200 text bytes.
void MakeSource(const fs::path& source, int files, int fileKb) {
    std::mt19937_64 random(42);
    std::string text;
    // The text grows until it holds at least a whole file, so copying the second half never reads
    // past its end.
    while (text.size() < static_cast<size_t>(fileKb) * 1024) {
        text += "SIP/2.0 200 OK; codec=opus; rate=48000; frames of the softphone's audio path\n";
    }
    for (int i = 0; i < files; ++i) {
        const fs::path file =
            source / ("lib" + std::to_string(i % 20)) / ("module" + std::to_string(i) + ".so");
        fs::create_directories(file.parent_path());
        std::string bytes(static_cast<size_t>(fileKb) * 1024, '\0');
        for (size_t k = 0; k < bytes.size() / 2; k += 8) {
            const uint64_t value = random();
            std::memcpy(&bytes[k], &value, std::min<size_t>(8, bytes.size() / 2 - k));
        }
        std::memcpy(&bytes[bytes.size() / 2], text.data(), bytes.size() - bytes.size() / 2);
        std::ofstream(file, std::ios::binary) << bytes;
    }
}

// Passed to the program starter in place of a real launch: it starts nothing and reports success.
class CNoPrograms {
public:
    static bool Start(const std::string&, const std::string&, ovix::platform::ShowCommand,
                      ovix::platform::CProcessHandle*) {
        return true;
    }
};

// The installation as the window runs it on RUN, in this (child) process.
int InstallWithWindow(const fs::path& programs, const fs::path& package, double& runSeconds) {
    // The package is hard-linked, not copied, into the place the window looks in, so no round pays
    // for a 200 MB copy. The old link is removed first because create_hard_link fails when the
    // target exists.
    fs::create_directories(programs / "Download");
    fs::remove(programs / "Download/update.ovix");
    fs::create_hard_link(package, programs / "Download/update.ovix");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and a pointer to argv, so both must outlive it.
    int argc = 1;
    char name[] = "extract_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ovix::launcher::CProgramStarter starter(programs.string(), &CNoPrograms::Start, 0);
    ovix::launcher::CLauncherDlg dialog(programs.string(), starter, 936);
    // Setup, show and one event pass happen before the clock starts, so runSeconds holds only
    // OnOK, the RUN path.
    dialog.OnInitDialog();
    dialog.show();
    QApplication::processEvents();
    const auto start = Clock::now();
    dialog.OnOK();
    runSeconds = Seconds(start);
    // The child reports success only if no file failed, the control file was installed and the bar
    // is filled to the width checked here.
    const auto& outcome = dialog.Install().Extractor().LastOutcome();
    return outcome.failed == 0 && outcome.controlFileInstalled &&
                   dialog.ProgressBar().FilledWidth() == 452
               ? 0
               : 1;
}

// Runs unzip through the shell. -o overwrites without asking and -q keeps it quiet. Any nonzero
// status, or a failure of system itself, gives 1.
int Unzip(const fs::path& package, const fs::path& folder) {
    const std::string command =
        "unzip -o -q '" + package.string() + "' -d '" + folder.string() + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

// syncfs flushes the whole file system that holds `folder`, not just that folder. If the folder
// cannot be opened, nothing is flushed and the time is near 0.
double SyncSeconds(const fs::path& folder) {
    const auto start = Clock::now();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    return Seconds(start);
}

// Takes the upper middle for even counts: with four values it returns the third smallest. Empty
// gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Best(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

}  // namespace

// Options are read as flag/value pairs. An unknown flag skips its value, and a flag with no value
// after it is ignored.
int main(int argc, char** argv) {
    int files = 2000;
    int fileKb = 100;
    int runs = 5;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--files")) {
            files = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--file-kb")) {
            fileKb = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--runs")) {
            runs = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--folder")) {
            base = argv[i + 1];
        }
    }
    // The pid in the name keeps concurrent runs from sharing a folder.
    const fs::path work = base / ("ovix-extract-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path package = work / "update.ovix";
    // The printed "made in" time covers both building the source and packing it.
    const auto made = Clock::now();
    MakeSource(work / "source", files, fileKb);
    const std::string control = ovix::tools::ControlFileText(13, "本次更新", "", "");
    if (!ovix::tools::PackFolder((work / "source").string(), "ovix", control, package.string(),
                                 6)) {
        std::fprintf(stderr, "could not write the package\n");
        return 1;
    }
    std::printf(
        "package: %d files of %d KB, %.1f MB uncompressed, %.1f MB archive (made in %.1f s)\n",
        files, fileKb, files * fileKb / 1024.0, fs::file_size(package) / 1048576.0, Seconds(made));

    // Per measured round: ours is the whole install child, oursRun its RUN alone, unzip the unzip
    // child, and unzipSync unzip plus the flush after it.
    std::vector<double> ours, oursRun, unzip, unzipSync;
    long oursPeak = 0, unzipPeak = 0;
    // Round 0 fills both folders, so every measured round writes over existing files.
    for (int round = 0; round <= runs; ++round) {
        double load[3] = {};
        ::getloadavg(load, 3);
        Run a, b;
        double flush = 0;
        auto runUnzip = [&] {
            // The flush runs in the parent after the unzip child has exited, so it is kept out of
            // b.seconds and added only to unzipSync.
            b = InChild([&](double&) { return Unzip(package, work / "peer"); });
            flush = SyncSeconds(work / "peer");
        };
        auto runOurs = [&] {
            a = InChild([&](double& inner) {
                return InstallWithWindow(work / "programs", package, inner);
            });
        };
        // Even rounds install first and odd rounds unzip first, so neither always runs right after
        // the other's writes.
        if (round % 2 == 0) {
            runOurs();
            runUnzip();
        } else {
            runUnzip();
            runOurs();
        }
        // A failed child in any round, round 0 included, ends the run and removes the work folder.
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "round %d failed (installation %d, unzip %d)\n", round, a.ok,
                         b.ok);
            fs::remove_all(work);
            return 1;
        }
        std::printf(
            "round %d (load %.2f): installation %.3f s (RUN %.3f s, %ld KB), unzip -o %.3f s"
            " + flush %.3f s (%ld KB)\n",
            round, load[0], a.seconds, a.inner, a.peakKb, b.seconds, flush, b.peakKb);
        // Round 0 is printed but not counted, since it writes into empty folders.
        if (round > 0) {
            ours.push_back(a.seconds);
            oursRun.push_back(a.inner);
            unzip.push_back(b.seconds);
            unzipSync.push_back(b.seconds + flush);
            oursPeak = std::max(oursPeak, a.peakKb);
            unzipPeak = std::max(unzipPeak, b.peakKb);
        }
    }
    std::printf("\n%-34s %8s %8s %10s\n", "", "best s", "median s", "peak KB");
    std::printf("%-34s %8.3f %8.3f %10ld\n", "installation (whole process)", Best(ours),
                Median(ours), oursPeak);
    std::printf("%-34s %8.3f %8.3f\n", "installation (RUN alone)", Best(oursRun), Median(oursRun));
    std::printf("%-34s %8.3f %8.3f %10ld\n", "unzip -o", Best(unzip), Median(unzip), unzipPeak);
    std::printf("%-34s %8.3f %8.3f\n", "unzip -o + flush", Best(unzipSync), Median(unzipSync));
    // Medians above 1 mean the installation took longer than unzip.
    std::printf("ratio, median: whole/unzip %.2f, RUN/unzip %.2f, RUN/(unzip+flush) %.2f\n",
                Median(ours) / Median(unzip), Median(oursRun) / Median(unzip),
                Median(oursRun) / Median(unzipSync));
    fs::remove_all(work);
    return 0;
}
