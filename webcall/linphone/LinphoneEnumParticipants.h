// The participants of a session: the one far end, or none.
#pragma once

#include <memory>
#include <utility>

#include "webcall/engine/RtcClient.h"

namespace ovix::webcall {

class CLinphoneEnumParticipants final : public IRtcEnumParticipants {
public:
    explicit CLinphoneEnumParticipants(std::shared_ptr<IRtcParticipant> first)
        : first_(std::move(first)) {}
    RtcResult Next(std::shared_ptr<IRtcParticipant>& participant) override {
        participant = std::move(first_);
        return participant != nullptr ? kRtcOk : kRtcFalse;
    }

private:
    std::shared_ptr<IRtcParticipant> first_;
};

}  // namespace ovix::webcall
