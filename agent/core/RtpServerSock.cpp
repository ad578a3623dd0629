#include "agent/core/RtpServerSock.h"

#include <cstring>

#include "platform/net/SocketCalls.h"

namespace ovix::agent {

CRtpServerSock::CRtpServerSock(IListenerOwner* owner, std::uint16_t bufferSize)
    : CPeerListener(owner, bufferSize, kRtpHeaderSize) {}

// The workers call OnReceive of this class, so they end before this object is gone.
CRtpServerSock::~CRtpServerSock() {
    CRtpServerSock::Close();
}

int CRtpServerSock::OpenAt(std::string_view address, std::uint16_t port) {
    const int opened = CPeerListener::OpenAt(address, port, kWorkers);
    if (opened == 0) {
        platform::SetReceiveBufferBytes(Socket(), kReceiveBufferBytes);
    }
    return opened;
}

int CRtpServerSock::Close() {
    return CUDPServerSock::Close();
}

void CRtpServerSock::OnReceive(int socket) {
    // Each worker reads into its own buffer: up to five run this at once.
    std::uint8_t buffer[kReceiveCapacity + 1];
    std::size_t length = 0;
    sockaddr_in from{};
    if (!ReceiveFromLocalSender(socket, buffer, &length, &from)) {
        return;
    }
    const auto now = CRecentSenders::Clock::now();
    if (length >= kRtpHeaderSize) {
        senders_.Note(from, now);
    } else if (!shortDatagrams_.Take(now)) {
        return;
    }
    if (owner_ != nullptr) {
        owner_->OnRtpDatagram(buffer, length, from.sin_port);
    }
}

long CRtpServerSock::SendToPort(std::uint16_t port, const std::uint8_t* bytes, std::size_t length) {
    // The port as it stands in an address: its two bytes high first, whatever the host's order.
    const std::uint8_t wire[2] = {static_cast<std::uint8_t>(port >> 8),
                                  static_cast<std::uint8_t>(port & 0xFF)};
    std::uint16_t portNetworkOrder = 0;
    std::memcpy(&portNetworkOrder, wire, sizeof portNetworkOrder);
    sockaddr_in to{};
    if (senders_.Find(portNetworkOrder, CRecentSenders::Clock::now(), &to)) {
        return SendDatagram(bytes, length, to);
    }
    return SendToPeer(bytes, length);
}

}  // namespace ovix::agent
