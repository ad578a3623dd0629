// Profiles from provisioning documents, and the one account of the stack they become when
// enabled.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "webcall/engine/RtcClient.h"
#include "webcall/linphone/LinphoneLink.h"

namespace ovix::webcall {

class CLinphoneProvisioning final : public IRtcClientProvisioning {
public:
    explicit CLinphoneProvisioning(std::shared_ptr<CLinphoneLink> link) : link_(std::move(link)) {}

    RtcResult CreateProfile(const std::string& document,
                            std::shared_ptr<IRtcProfile>& profile) override;
    RtcResult EnableProfile(const std::shared_ptr<IRtcProfile>& profile, long flags) override;
    RtcResult DisableProfile(const std::shared_ptr<IRtcProfile>& profile) override;

    // Removes the stack's account and its credentials.
    void RemoveAccount();

private:
    std::shared_ptr<CLinphoneLink> link_;
};

}  // namespace ovix::webcall
