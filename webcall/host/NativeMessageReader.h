// Cuts the browser's native-messaging stream (a 32-bit length in native byte order, then that
// many bytes of UTF-8 JSON) into messages. A message above the size limit is skipped without
// being buffered and reported once, so one bad message never ends the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::webcall {

inline constexpr uint32_t kMaxNativeMessageBytes = 1024 * 1024;

struct NativeMessage {
    bool oversized = false;  // the body was skipped; `text` is empty
    uint32_t length = 0;
    std::string text;
};

class CNativeMessageReader {
public:
    explicit CNativeMessageReader(uint32_t maxBytes = kMaxNativeMessageBytes)
        : maxBytes_(maxBytes) {}

    // Takes the next bytes of the stream and appends every message they complete.
    void Feed(std::string_view bytes, std::vector<NativeMessage>& out);
    // True when the stream ended in the middle of a message.
    bool HasPartialMessage() const { return !header_.empty() || inBody_; }

private:
    uint32_t maxBytes_;
    std::string header_;
    bool inBody_ = false;
    bool skipping_ = false;
    uint32_t bodyLength_ = 0;
    uint32_t bodyLeft_ = 0;
    std::string body_;
};

// The frame for one outgoing message.
std::string FrameNativeMessage(std::string_view json);

}  // namespace ovix::webcall
