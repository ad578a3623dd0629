// The stop signals (SIGTERM, SIGINT) as a readable descriptor, so a program ends from its own
// loop instead of dying in the middle of it or having a call cut short.
#pragma once

#include <initializer_list>

#include "platform/sys/UniqueFd.h"

namespace ovix::platform {

class CStopSignals {
public:
    // Blocks SIGTERM, SIGINT and the `extra` signals in the calling thread and opens a
    // descriptor that becomes readable when one of them is pending. Make it before any other
    // thread starts: threads inherit the mask, so the signals wait for this descriptor.
    // Programs started later get an empty mask (ProgramStart sees to that).
    explicit CStopSignals(std::initializer_list<int> extra = {});
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // False when the mask or the descriptor could not be set up.
    bool IsValid() const { return fd_.IsValid(); }
    // Readable while a signal is pending; -1 when not valid.
    int Fd() const { return fd_.Get(); }
    // Takes one pending signal without waiting: its number, 0 when none is pending.
    int Take();
    // Waits until a signal arrives and takes it: its number, 0 when not valid.
    int Wait();

private:
    CUniqueFd fd_;
};

// Waits until standard input reaches its end (or fails) or a stop signal arrives; what comes
// in on standard input is read and dropped.
void WaitForStopOrEndOfInput(CStopSignals& signals);

// A write to a connection the peer has closed fails with EPIPE instead of ending the process.
void IgnoreBrokenPipes();

}  // namespace ovix::platform
