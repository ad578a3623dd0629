// A provisioned account, as the profile the engine enables and disables.
#pragma once

#include <utility>

#include "webcall/engine/RtcClient.h"
#include "webcall/linphone/ProvisioningParser.h"

namespace ovix::webcall {

class CLinphoneProfile final : public IRtcProfile {
public:
    explicit CLinphoneProfile(ProvisionedAccount account) : account(std::move(account)) {}
    const ProvisionedAccount account;
};

}  // namespace ovix::webcall
