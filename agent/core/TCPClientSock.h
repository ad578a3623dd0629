// A TCP client socket: bound to an ephemeral local port, connected to a host and port,
// read by the poll thread of CClientSock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "agent/core/ClientSock.h"
#include "agent/core/Lock.h"
#include "platform/net/SocketCalls.h"

namespace ovix::agent {

class CTCPClientSock : public CClientSock {
public:
    static constexpr std::size_t kMaxHostLength = 255;
    // Name lookup and connect together give up after this; the caller's thread (the SIP
    // listener's worker) must stay stoppable.
    static constexpr int kConnectTimeoutMs = 5000;
    // Reads of at most bufferSize each per readable event.
    static constexpr int kReadsPerWake = 64;

    // Creates the stream socket, binds it to an ephemeral port (BindAddress() and Port()
    // then tell which) and starts the poll thread. -10 without a socket, the StartPoll
    // error (socket closed again) when the thread cannot start, 0 otherwise.
    virtual int Open();
    // -1 without a socket; -3 when host does not resolve (in time); -2 when the connection
    // is refused, unreachable or times out (RemotePort() is then 0); 0 when connected.
    // host is cut to 255 characters.
    virtual int Connect(std::string_view host, std::uint16_t port);
    // Shuts the socket, stops the poll thread and closes the socket.
    int Close() override;

    // -1 without a socket, -2 for missing bytes or length <= 0, else the send result.
    // Never raises SIGPIPE.
    long Send(const std::uint8_t* bytes, long length, int flags) override;
    // Same checks, then the receive result.
    long Receive(std::uint8_t* buffer, long size, int flags) override;

    std::string Host() const;
    std::uint16_t RemotePort() const { return remotePort_.load(); }

    // Replaces the receive buffer by n + 1 zeroed bytes; call before Open.
    bool SetBufferSize(std::uint16_t n);
    std::uint16_t BufferSize() const { return bufferSize_; }

    // Send buffer size applied by Open (0: the system's default). Tests use a small one.
    void SetSendBufferBytes(int bytes) { sendBufferBytes_ = bytes; }
    // Delivery bounds applied by Open (none until set); call before Open.
    void SetLiveness(const platform::TcpLiveness& liveness) {
        liveness_ = liveness;
        hasLiveness_ = true;
    }

protected:
    // Connect without arming the poll thread: a derived class that must finish its own
    // set-up first (before a hang-up can be handled) arms it afterwards. When wakeFd (an
    // event another thread signals) becomes readable, the lookup or connect ends at once
    // with -2.
    int ConnectUnarmed(std::string_view host, std::uint16_t port, int wakeFd = -1);
    int OnReadable() override;
    void SetRemotePort(std::uint16_t port) { remotePort_.store(port); }

    std::uint16_t bufferSize_ = 0;            // set before the poll thread runs
    std::unique_ptr<std::uint8_t[]> buffer_;  // used by the poll thread only

private:
    mutable CLock hostLock_;
    std::string host_;  // guarded by hostLock_
    std::atomic<std::uint16_t> remotePort_{0};
    int sendBufferBytes_ = 0;         // set before Open
    platform::TcpLiveness liveness_;  // set before Open
    bool hasLiveness_ = false;
};

}  // namespace ovix::agent
