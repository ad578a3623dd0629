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

#include <cstdint>
#include <string>

#include "platform/automation/InProcessObject.h"
#include "webcall/host/NativeMessageReader.h"
#include "webcall/host/OriginAllowlist.h"

namespace ovix::webcall {

class CHostSession {
public:
    // `control` may be null: then every request is answered with `unavailable`.
    CHostSession(COriginAllowlist allowlist, platform::IDispatchObject* control,
                 std::string unavailable);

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
