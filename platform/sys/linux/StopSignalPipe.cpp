/*
 * Turns SIGTERM and SIGINT into readable bytes on a pipe. The constructor makes the pipe and
 * installs a handler that writes one byte per signal. Fd gives the read end for polling,
 * Acknowledge empties it, and the destructor restores default handling before it closes both ends.
 * The pipe sits in a file-scope array so the handler can reach it, which means every instance
 * shares it.
 */
#include "platform/sys/StopSignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace ovix::platform {

namespace {

// Written only by the constructor and destructor on the main thread, read by the handler.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    // The handler saves and restores errno so the interrupted code never sees it changed by write.
    const int saved = errno;
    const char byte = 1;
    (void)!write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

CStopSignalPipe::CStopSignalPipe() {
    // The write end is non-blocking, so with a full pipe the handler's write fails instead of
    // blocking inside the signal. O_CLOEXEC keeps both ends out of started programs.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gSignalPipe[0] = gSignalPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

CStopSignalPipe::~CStopSignalPipe() {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    for (int& fd : gSignalPipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

int CStopSignalPipe::Fd() const {
    return gSignalPipe[0];
}

void CStopSignalPipe::Acknowledge() {
    char bytes[16];
    while (gSignalPipe[0] >= 0 && read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace ovix::platform
