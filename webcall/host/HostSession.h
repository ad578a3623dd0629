// One browser connection of the native-messaging host: checks each request (shape, origin,
// member, argument types), calls the control by dispatch id and answers with the reply
// message. Events of the control become event messages.
//
// Messages (UTF-8 JSON):
//   request  {"id": N, "origin": "scheme://host[:port]", "call": "MEMBER", "args": [...]}
//   reply    {"id": N, "result": VALUE}  or  {"id": N, "error": "TEXT"}
//   events   {"event": "OnCallStateChange", "code": N}, {"event": "InitCommFailed", "text": "..."}
// The property nCallStatusCode is read with no argument and written with one.
//
// Threading: the host's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/automation/InProcessObject.h"
#include "webcall/host/NativeMessageReader.h"
#include "webcall/host/OriginAllowlist.h"

namespace ovix::webcall {

// The longest text argument: a SIP user part, a password or a proxy host of this size is
// already generous, and a longer one would only hold the host's thread in the stack's address
// parser while every other page waits.
inline constexpr size_t kMaxTextArgumentBytes = 256;
// A request object (1) holding its argument array (2) of plain values.
inline constexpr size_t kMaxRequestNesting = 2;

class CHostSession {
public:
    // `control` may be null: then every request is answered with `unavailable`.
    CHostSession(COriginAllowlist allowlist, platform::IDispatchObject* control,
                 std::string unavailable);

    // The control taken later (a busy host whose dialer became free), or a new reason.
    void SetControl(platform::IDispatchObject* control, std::string unavailable) {
        control_ = control;
        unavailable_ = std::move(unavailable);
    }

    // The reply to one message from the browser.
    std::string Handle(const NativeMessage& message);

    static std::string CallStateEvent(int32_t code);
    static std::string InitCommFailedEvent(const std::string& text);

    const std::string& PinnedOrigin() const { return pinnedOrigin_; }

private:
    COriginAllowlist allowlist_;
    platform::IDispatchObject* control_;
    std::string unavailable_;
    std::string pinnedOrigin_;
};

}  // namespace ovix::webcall
