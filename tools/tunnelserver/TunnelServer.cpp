/*
 * Runs the whole server on one poll() loop. Each pass rebuilds the descriptor array: the signal
 * descriptor, the listener, then each session's entries, recorded by start and count. After poll,
 * signals are handled first, then every session's readiness and call timeouts, then new
 * connections. Sessions are owned in sessions_, and all of them share options_ and counts_.
 */
#include "tools/tunnelserver/TunnelServer.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include "platform/net/LoopbackSockets.h"
#include "platform/net/SocketAddress.h"
#include "tools/tunnelserver/MediaCalls.h"
#include "tools/tunnelserver/OutputLine.h"

namespace ovix::tools {

namespace {

constexpr size_t kMaxAgents = 16;
constexpr int kBacklog = 16;
constexpr int kSweepIntervalMs = 1000;

}  // namespace

bool CTunnelServer::OpenListener() {
    listener_ = platform::OpenTcpListener(options_.listen, kBacklog);
    if (!listener_.IsValid()) {
        PrintLine("tunnelserver cannot listen on " + platform::FormatHostPort(options_.listen) +
                  ": " + std::to_string(errno));
        return false;
    }
    const sockaddr_in bound = platform::LocalAddressOf(listener_.Get());
    PrintLine("tunnelserver listening " + platform::FormatHost(bound) + " " +
              std::to_string(ntohs(bound.sin_port)));
    return true;
}

bool CTunnelServer::OpenSignals() {
    platform::IgnoreBrokenPipes();
    signals_ = std::make_unique<platform::CStopSignals>(std::initializer_list<int>{SIGUSR1});
    return signals_->IsValid();
}

int CTunnelServer::Run() {
    if (!OpenSignals() || !OpenListener()) {
        return 1;
    }
    std::vector<pollfd> fds;
    std::vector<size_t> firstFd;  // where each session's entries start in fds
    std::vector<size_t> fdCount;
    for (;;) {
        fds.clear();
        firstFd.clear();
        fdCount.clear();
        // Entries 0 and 1 are fixed, and the per-session checks below rely on those indexes.
        fds.push_back({signals_->Fd(), POLLIN, 0});
        fds.push_back({listener_.Get(), POLLIN, 0});
        for (const auto& session : sessions_) {
            firstFd.push_back(fds.size());
            fdCount.push_back(session->AddPollFds(fds));
        }
        // Wakes at least once a second so that quiet calls can time out.
        if (poll(fds.data(), fds.size(), kSweepIntervalMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            PrintLine("tunnelserver poll failed: " + std::to_string(errno));
            break;
        }
        if ((fds[0].revents & POLLIN) != 0 && !HandleSignals()) {
            break;
        }
        const auto now = CMediaCalls::Clock::now();
        // Sessions are visited backwards so that closing one keeps the others' indexes.
        for (size_t i = sessions_.size(); i-- > 0;) {
            if (!sessions_[i]->OnPoll(&fds[firstFd[i]], fdCount[i])) {
                CloseSession(i);
                continue;
            }
            sessions_[i]->ExpireCalls(now);
        }
        // Accepting comes last because new sessions have no entries in this pass's fds. Visiting
        // them in the loop above would index past firstFd.
        if ((fds[1].revents & POLLIN) != 0) {
            AcceptAgents();
        }
    }
    sessions_.clear();
    PrintLine(counts_.ToText());
    return 0;
}

bool CTunnelServer::HandleSignals() {
    // Drains every pending signal until Take returns 0. SIGUSR1 prints the counts and the loop
    // goes on, while any other signal ends the run at once.
    for (int signal = signals_->Take(); signal != 0; signal = signals_->Take()) {
        if (signal == SIGUSR1) {
            PrintLine(counts_.ToText());
        } else {
            PrintLine("tunnelserver stopping");
            return false;
        }
    }
    return true;
}

void CTunnelServer::AcceptAgents() {
    // Accepts until accept4 yields an invalid descriptor, so a burst of connections is taken in
    // one pass. Each accepted stream is opened non-blocking and close-on-exec.
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        platform::CUniqueFd stream(accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&from),
                                           &fromLength, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!stream.IsValid()) {
            return;
        }
        if (sessions_.size() >= kMaxAgents) {
            PrintLine("tunnelserver refused agent from " + platform::FormatHostPort(from) +
                      ": too many agents");
            // The refused stream goes out of scope without a session, and the loop goes on to the
            // next pending connection.
            continue;
        }
        // The relay sockets live on the listening host, so a loopback server stays loopback.
        sockaddr_in udpHost = platform::LocalAddressOf(listener_.Get());
        udpHost.sin_port = 0;
        // A call's relay address goes into SDP for the far side, so it must be one the far
        // side can reach: the address this host sends to the far SIP address from.
        sockaddr_in mediaHost = udpHost;
        if (options_.hasSip) {
            const sockaddr_in toward = platform::LocalAddressToward(options_.sip);
            // An INADDR_ANY result means no usable outward address, and mediaHost then stays on
            // the listener's host.
            if (toward.sin_addr.s_addr != INADDR_ANY) {
                mediaHost = toward;
            }
        }
        // The id is consumed even when Start fails, so ids of dropped agents are not reused.
        auto session = std::make_unique<CAgentSession>(nextAgentId_++, std::move(stream), from,
                                                       mediaHost, options_, counts_);
        if (session->Start(udpHost)) {
            sessions_.push_back(std::move(session));
        } else {
            PrintLine("tunnelserver agent " + std::to_string(session->Id()) + " dropped");
        }
    }
}

void CTunnelServer::CloseSession(size_t index) {
    PrintLine("tunnelserver agent " + std::to_string(sessions_[index]->Id()) + " disconnected");
    sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace ovix::tools
