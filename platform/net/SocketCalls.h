// Small socket calls shared by the socket layers: sends that never raise SIGPIPE, the
// last error as a Windows Sockets number, a bounded wait for readiness and a bounded connect.
#pragma once

#include <netinet/in.h>

#include <cstddef>

namespace ovix::platform {

// errno of the last failed socket call, mapped to its Windows Sockets number.
int LastSocketError();

// send()/sendto() with MSG_NOSIGNAL added: a write to a closed connection fails with
// 10054 instead of ending the process. Result as the system call's.
long SendNoSignal(int socket, const void* bytes, std::size_t length, int flags);
long SendToNoSignal(int socket, const void* bytes, std::size_t length, int flags,
                    const sockaddr_in& to);

enum class SocketWait { kReady, kTimedOut, kFailed };

// Waits up to timeoutMs for any of the poll events; *revents gets what was reported.
SocketWait WaitForSocket(int socket, short events, int timeoutMs, short* revents);

// Waits up to timeoutMs for the socket's events or for wakeFd to become readable (a
// descriptor another thread signals to end the wait early, e.g. an eventfd). kReady
// when either is reported: *revents gets the socket's events, *woken whether wakeFd
// was readable. A negative socket or wakeFd is left out of the wait.
SocketWait WaitForSocketOrWake(int socket, short events, int wakeFd, int timeoutMs, short* revents,
                               bool* woken);

// How long a TCP connection may fail to deliver before the system gives it up: a path that
// silently drops the connection's packets (a firewall or NAT that forgot it) is otherwise
// retried for a quarter of an hour. deliveryTimeoutMs bounds unacknowledged data; keep-alive
// probes start after keepIdleSeconds of quiet, every keepIntervalSeconds, keepCount of them.
struct TcpLiveness {
    int deliveryTimeoutMs = 15000;
    int keepIdleSeconds = 15;
    int keepIntervalSeconds = 5;
    int keepCount = 3;
};

// Applies the bounds to a stream socket; false when the system refused one of them.
bool SetTcpLiveness(int socket, const TcpLiveness& liveness);

// Asks for a receive buffer of bytes (the system may cap it); false when refused.
bool SetReceiveBufferBytes(int socket, int bytes);

// Makes the next close reset the connection and drop unsent bytes at once, instead of
// leaving them to the system (for a connection given up as dead).
bool SetResetOnClose(int socket);

// The socket's pending error as a Windows Sockets number (and clears it); 0 when none.
int TakeSocketError(int socket);

// Connects an IPv4 stream socket within timeoutMs; a readable wakeFd (another thread's stop
// signal, negative: none) ends the wait early. The attempt runs non-blocking and a blocking
// socket is put back into blocking mode afterwards. 0 when connected, else a Windows Sockets
// number: 10060 timed out, 10004 woken, the refusal's or failure's own number otherwise.
int ConnectWithTimeout(int socket, const sockaddr_in& to, int timeoutMs, int wakeFd = -1);

}  // namespace ovix::platform
