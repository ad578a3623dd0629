// What the SIP and RTP listeners share: the owner that receives their datagrams, the
// last local sender (peer) and the way back to it.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/core/IListenerOwner.h"
#include "agent/core/PeerAddress.h"
#include "agent/core/UDPServerSock.h"

namespace ovix::agent {

class CPeerListener : public CUDPServerSock {
public:
    // Sends one datagram to the last sender; -1 when none is known or without socket.
    long SendToPeer(const std::uint8_t* bytes, std::size_t length);

protected:
    // owner may be null (datagrams are then read and dropped); it is not owned. A datagram
    // longer than bufferSize (or kReceiveCapacity) is dropped; one shorter than
    // shortestPeerDatagram is passed on but does not make its sender the peer.
    CPeerListener(IListenerOwner* owner, std::uint16_t bufferSize,
                  std::size_t shortestPeerDatagram = 1);

    // Binds to address and port and starts workerCount workers; Open's result.
    int OpenAt(std::string_view address, std::uint16_t port, int workerCount);

    // Reads one datagram into buffer (kReceiveCapacity + 1 bytes, zero after the data).
    // A whole datagram from a sender on this host returns true and, unless shorter than
    // shortestPeerDatagram, makes that sender the peer; anything else is dropped and leaves
    // the peer as it was.
    bool ReceiveFromLocalSender(int socket, std::uint8_t* buffer, std::size_t* length,
                                sockaddr_in* from);

    IListenerOwner* const owner_;

private:
    const std::size_t capacity_;  // longest datagram passed on
    const std::size_t shortestPeerDatagram_;
    CPeerAddress peer_;
};

}  // namespace ovix::agent
