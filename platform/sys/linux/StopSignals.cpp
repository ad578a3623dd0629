/*
 * Delivers stop signals as data instead of letting them end the process. The constructor blocks
 * SIGTERM, SIGINT and any extra signals in the calling thread and opens a signalfd for that set.
 * Take reads one pending signal without waiting, and Wait polls until one arrives.
 * WaitForStopOrEndOfInput also returns when standard input reaches its end or fails.
 */
#include "platform/sys/StopSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace ovix::platform {

namespace {

// poll() without a time-out, going on after an interruption; false when it failed.
bool PollRetrying(pollfd* fds, nfds_t count) {
    for (;;) {
        if (::poll(fds, count, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

CStopSignals::CStopSignals(std::initializer_list<int> extra) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    for (int signal : extra) {
        sigaddset(&set, signal);
    }
    // If blocking fails, no descriptor is opened, so Take and Wait return 0 and the signals keep
    // their default action.
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return;
    }
    fd_.Reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

int CStopSignals::Take() {
    // A short read, including EAGAIN when nothing is pending, yields 0, which is never a signal
    // number.
    signalfd_siginfo info{};
    if (!fd_.IsValid() ||
        ::read(fd_.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return 0;
    }
    return static_cast<int>(info.ssi_signo);
}

int CStopSignals::Wait() {
    while (fd_.IsValid()) {
        pollfd entry = {fd_.Get(), POLLIN, 0};
        if (!PollRetrying(&entry, 1)) {
            return 0;
        }
        // A 0 from Take after poll reported the descriptor readable sends the loop back to poll.
        if (const int signal = Take(); signal != 0) {
            return signal;
        }
    }
    return 0;
}

void WaitForStopOrEndOfInput(CStopSignals& signals) {
    pollfd fds[2] = {{signals.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (PollRetrying(fds, 2)) {
        // When both are ready, the signal wins. The signal itself is not read here and stays
        // pending for a later Take.
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents != 0) {
            char discard[256];
            const ssize_t got = ::read(STDIN_FILENO, discard, sizeof discard);
            // End of input (0 bytes) or a read error other than an interruption ends the wait. Any
            // data read is discarded.
            if (got == 0 || (got < 0 && errno != EINTR)) {
                return;
            }
        }
    }
}

void IgnoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace ovix::platform
