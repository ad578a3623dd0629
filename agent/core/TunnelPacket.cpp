/*
 * Maps a frame's Type byte to the packet kind the relay acts on, and exposes a packet's payload as
 * text.
 */
#include "agent/core/TunnelPacket.h"

#include "agent/core/TunnelFrame.h"

namespace ovix::agent {

PacketKind PacketKindFromFrameType(std::uint8_t type) {
    switch (type) {
        case kFrameTypeSip:
            return kPacketSip;
        case kFrameTypeRtp:
            return kPacketRtp;
        case kFrameTypeControl:
            return kPacketControl;
        default:
            return kPacketOther;
    }
}

std::string_view TunnelPacket::Text() const {
    if (!payload) {
        return {};
    }
    // The length comes from payloadLength rather than the trailing zero, so zero bytes inside the
    // payload stay in the view.
    return std::string_view(reinterpret_cast<const char*>(payload.get()),
                            static_cast<std::size_t>(payloadLength));
}

}  // namespace ovix::agent
