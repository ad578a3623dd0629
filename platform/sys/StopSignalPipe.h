// Turns SIGTERM and SIGINT into a readable descriptor through a handler and a pipe, so a
// program can close its window (and stop its work) from its event loop instead of dying in
// the middle of it. For programs whose threads already run when it is made (a Qt program's
// own threads start with the application object) and so cannot all share a blocked mask;
// where the signals can be blocked before any thread starts, CStopSignals is the simpler one.
#pragma once

namespace ovix::platform {

class CStopSignalPipe {
public:
    // Installs the handlers; one instance per process.
    CStopSignalPipe();
    // Restores the default handlers and closes the pipe.
    ~CStopSignalPipe();
    CStopSignalPipe(const CStopSignalPipe&) = delete;
    CStopSignalPipe& operator=(const CStopSignalPipe&) = delete;

    // Readable once a signal arrived; -1 when the pipe could not be made.
    int Fd() const;
    // Empties the pipe.
    void Acknowledge();
};

}  // namespace ovix::platform
