/*
 * Plays the main client's listening side: it creates the contract's named event and owns a message
 * window of the contract's class, then waits on the window's descriptor and a signal descriptor
 * together. Each message received becomes one "message ..." line on standard output and, when a
 * log file was named, in that file too. A stop signal ends the loop with 0; failing to set up
 * either object, or a failing poll, ends with 1.
 */
#include "tools/ovixmain/ClientMode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/MainClientContract.h"
#include "platform/ipc/MessageWindow.h"
#include "platform/ipc/NamedEvent.h"
#include "platform/sys/StopSignals.h"

namespace ovix::tools {
namespace {

// Lets the log close itself on every return path below.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void WriteLine(std::FILE* file, const std::string& line) {
    std::fputs(line.c_str(), file);
    std::fflush(file);
}

}  // namespace

int RunClientMode(const std::string& logFile) {
    // The end signals are taken through a descriptor, so they are handled in the loop below
    // and never interrupt it half-way.
    platform::CStopSignals signals;
    if (!signals.IsValid()) {
        std::fprintf(stderr, "Ovixmain: cannot watch for signals: %s\n", std::strerror(errno));
        return 1;
    }

    FilePtr log;
    if (!logFile.empty()) {
        // "a" appends to an existing log; the glibc "e" flag opens it close-on-exec.
        log.reset(std::fopen(logFile.c_str(), "ae"));
        if (!log) {
            std::fprintf(stderr, "Ovixmain: cannot open %s: %s\n", logFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    platform::CNamedEvent running = platform::CNamedEvent::Create(contract::kMainClientEvent);
    if (!running.IsValid()) {
        std::fprintf(stderr, "Ovixmain: cannot create the event %.*s\n",
                     static_cast<int>(contract::kMainClientEvent.size()),
                     contract::kMainClientEvent.data());
        return 1;
    }
    platform::CMessageWindow window =
        platform::CMessageWindow::Create(contract::kMainClientWindowClass);
    if (!window.IsValid()) {
        std::fprintf(stderr, "Ovixmain: cannot own the window of class %.*s (another one runs?)\n",
                     static_cast<int>(contract::kMainClientWindowClass.size()),
                     contract::kMainClientWindowClass.data());
        return 1;
    }

    for (;;) {
        pollfd entries[2] = {{window.Descriptor(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "Ovixmain: poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        // Checked before the window is drained, so a stop signal wins even while messages wait;
        // any event on it, an error included, counts.
        if (entries[1].revents != 0) {
            return 0;  // the window and the event are given back on the way out
        }
        // Drains the window until Receive returns nothing, so one wake-up handles a burst of
        // messages.
        while (auto message = window.Receive(0)) {
            const std::string line = "message " + platform::FormatWindowMessage(*message) + "\n";
            WriteLine(stdout, line);
            if (log) {
                WriteLine(log.get(), line);
            }
        }
    }
}

}  // namespace ovix::tools
