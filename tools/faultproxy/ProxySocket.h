// Socket steps of the fault proxy: an owned descriptor, a loopback listener and connector,
// and bounded sends and receives.
#pragma once

#include <string>

#include "platform/sys/UniqueFd.h"

namespace ovix::tools {

class CProxySocket {
public:
    CProxySocket() = default;
    explicit CProxySocket(int fd) : fd_(fd) {}

    int Fd() const { return fd_.Get(); }
    bool Valid() const { return fd_.IsValid(); }
    void Close() { fd_.Reset(); }
    // Closes with a reset instead of an orderly close.
    void Reset();

    // Sends every byte (blocking socket, no SIGPIPE); false when the peer is gone.
    bool SendAll(const char* bytes, std::size_t length) const;

    static CProxySocket ListenLoopback(int* port);
    static CProxySocket ConnectLoopback(int port);

private:
    platform::CUniqueFd fd_;
};

}  // namespace ovix::tools
