#include "agent/core/PeerListener.h"

#include <algorithm>
#include <string>

namespace ovix::agent {

CPeerListener::CPeerListener(IListenerOwner* owner, std::uint16_t bufferSize,
                             std::size_t shortestPeerDatagram)
    : owner_(owner),
      capacity_(std::min<std::size_t>(bufferSize, kReceiveCapacity)),
      shortestPeerDatagram_(shortestPeerDatagram) {}

int CPeerListener::OpenAt(std::string_view address, std::uint16_t port, int workerCount) {
    SetBindAddress(std::string(address));
    return Open(port, workerCount);
}

long CPeerListener::SendToPeer(const std::uint8_t* bytes, std::size_t length) {
    sockaddr_in peer;
    // No peer is known until an accepted datagram reached shortestPeerDatagram, so nothing is sent
    // before that.
    if (!peer_.Load(&peer)) {
        return -1;
    }
    return SendDatagram(bytes, length, peer);
}

bool CPeerListener::ReceiveFromLocalSender(int socket, std::uint8_t* buffer, std::size_t* length,
                                           sockaddr_in* from) {
    if (ReceiveDatagram(socket, buffer, capacity_, length, from) != DatagramStatus::kAccepted) {
        return false;
    }
    // For RTP the threshold is the header size, so a short stray datagram is still passed on yet
    // never redirects the replies.
    if (*length >= shortestPeerDatagram_) {
        peer_.Store(*from);
    }
    return true;
}

}  // namespace ovix::agent
