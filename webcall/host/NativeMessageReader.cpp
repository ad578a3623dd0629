/*
 * Splits the stream into frames incrementally. Feed keeps header, body and skip state across
 * calls, so a length prefix or body split over several reads is joined, and each completed frame
 * is appended to out in stream order. FrameNativeMessage writes the same native-order prefix for
 * outgoing replies.
 */
#include "webcall/host/NativeMessageReader.h"

#include <algorithm>
#include <cstring>

namespace ovix::webcall {

void CNativeMessageReader::Feed(std::string_view bytes, std::vector<NativeMessage>& out) {
    while (!bytes.empty()) {
        if (!inBody_) {
            // Takes only what the 4-byte prefix still lacks; with fewer bytes it waits for the
            // next Feed.
            const size_t take = std::min(bytes.size(), 4 - header_.size());
            header_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (header_.size() < 4) {
                return;
            }
            uint32_t length = 0;
            std::memcpy(&length, header_.data(), 4);
            header_.clear();
            bodyLength_ = length;
            bodyLeft_ = length;
            skipping_ = length > maxBytes_;
            inBody_ = true;
            body_.clear();
            if (!skipping_) {
                body_.reserve(length);
            }
        }
        // A zero length completes at once with empty text. Skipped bytes are counted down but
        // never stored.
        const size_t take = std::min<size_t>(bytes.size(), bodyLeft_);
        if (!skipping_) {
            body_.append(bytes.substr(0, take));
        }
        bytes.remove_prefix(take);
        bodyLeft_ -= static_cast<uint32_t>(take);
        if (bodyLeft_ == 0) {
            NativeMessage message;
            message.oversized = skipping_;
            message.length = bodyLength_;
            if (!skipping_) {
                message.text = std::move(body_);
            }
            body_.clear();
            inBody_ = false;
            skipping_ = false;
            out.push_back(std::move(message));
        }
    }
}

std::string FrameNativeMessage(std::string_view json) {
    const auto length = static_cast<uint32_t>(json.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    frame.append(json);
    return frame;
}

}  // namespace ovix::webcall
