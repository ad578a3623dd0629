// The far end of a session, as its SIP address.
#pragma once

#include <string>
#include <utility>

#include "webcall/engine/RtcClient.h"

namespace ovix::webcall {

class CLinphoneParticipant final : public IRtcParticipant {
public:
    explicit CLinphoneParticipant(std::string uri) : uri_(std::move(uri)) {}
    std::string UserUri() const override { return uri_; }

private:
    std::string uri_;
};

}  // namespace ovix::webcall
