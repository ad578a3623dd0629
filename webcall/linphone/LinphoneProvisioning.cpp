/*
 * Turns provisioning documents into profiles and makes the enabled one the stack's single SIP
 * account. CreateProfile only parses. EnableProfile either turns registration back on for the
 * profile already enabled, or removes the old account and its credentials and builds a new
 * account. DisableProfile switches registration off on that account. All three work through the
 * shared link, whose account, enabledProfile, answeredRealms and unregistering fields the
 * registration and authentication callbacks also read; each returns kRtcNotInitialized once the
 * core is null.
 */
#include "webcall/linphone/LinphoneProvisioning.h"

#include <string>
#include <utility>

#include "webcall/linphone/LinphoneProfile.h"
#include "webcall/linphone/ProvisioningParser.h"

namespace ovix::webcall {

RtcResult CLinphoneProvisioning::CreateProfile(const std::string& document,
                                               std::shared_ptr<IRtcProfile>& profile) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    ProvisionedAccount account;
    if (!ParseProvisioningDocument(document, account)) {
        return kRtcInvalidProfile;
    }
    profile = std::make_shared<CLinphoneProfile>(std::move(account));
    return kRtcOk;
}

RtcResult CLinphoneProvisioning::EnableProfile(const std::shared_ptr<IRtcProfile>& profile,
                                               long /*flags*/) {
    LinphoneCore* core = link_->core;
    if (core == nullptr) {
        return kRtcNotInitialized;
    }
    // A null profile, or one from another implementation, fails the cast and yields kRtcPointer.
    auto own = std::dynamic_pointer_cast<CLinphoneProfile>(profile);
    if (own == nullptr) {
        return kRtcPointer;
    }
    // When the same profile still holds its account, registration is turned back on in place: the
    // account and its credentials are kept, and clearing unregistering lets the Progress callback
    // report Registering again.
    if (own == link_->enabledProfile && link_->account != nullptr) {
        LinphoneAccountParams* params =
            linphone_account_params_clone(linphone_account_get_params(link_->account));
        linphone_account_params_set_register_enabled(params, TRUE);
        linphone_account_set_params(link_->account, params);
        linphone_account_params_unref(params);
        link_->unregistering = false;
        linphone_account_refresh_register(link_->account);
        return kRtcOk;
    }
    // Any other profile replaces the current one: the old account, its credentials and the enabled
    // profile go first, so a failure below leaves no account enabled.
    RemoveAccount();
    const ProvisionedAccount& a = own->account;
    LinphoneFactory* factory = linphone_factory_get();
    LinphoneAddress* identity = linphone_factory_create_address(factory, a.userUri.c_str());
    if (identity == nullptr) {
        return kRtcInvalidProfile;
    }
    // The credentials carry no realm or domain; a challenge for a realm the stack has no
    // credentials for is answered once in the authentication callback.
    LinphoneAuthInfo* auth = linphone_factory_create_auth_info(
        factory, a.userId.c_str(), nullptr, a.password.c_str(), nullptr, nullptr, nullptr);
    linphone_core_add_auth_info(core, auth);
    linphone_auth_info_unref(auth);

    LinphoneAccountParams* params = linphone_core_create_account_params(core);
    linphone_account_params_set_identity_address(params, identity);
    // The registrar is always reached over UDP, the only transport the client opens.
    const std::string server = "sip:" + a.registrarHost + ";transport=udp";
    linphone_account_params_set_server_addr(params, server.c_str());
    linphone_account_params_set_register_enabled(params, TRUE);
    link_->account = linphone_core_create_account(core, params);
    linphone_account_params_unref(params);
    linphone_address_unref(identity);
    if (link_->account == nullptr) {
        return kRtcInvalidProfile;
    }
    link_->enabledProfile = own;
    // Emptied so that each realm gets one answer with the new profile's credentials.
    link_->answeredRealms.clear();
    link_->unregistering = false;
    linphone_core_add_account(core, link_->account);
    linphone_core_set_default_account(core, link_->account);
    return kRtcOk;
}

RtcResult CLinphoneProvisioning::DisableProfile(const std::shared_ptr<IRtcProfile>& profile) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // Only the enabled profile, while it still has an account, can be disabled; anything else is
    // kRtcInvalidArg.
    if (profile == nullptr || profile != link_->enabledProfile || link_->account == nullptr) {
        return kRtcInvalidArg;
    }
    // The stack has no unregistering state: report it now, then unregister.
    link_->unregistering = true;
    link_->QueueRegistration(RtcRegistrationState::Unregistering);
    LinphoneAccountParams* params =
        linphone_account_params_clone(linphone_account_get_params(link_->account));
    // With registration off the stack unregisters; its Cleared or Failed callback then resets
    // unregistering, and Progress reports are suppressed until then.
    linphone_account_params_set_register_enabled(params, FALSE);
    linphone_account_set_params(link_->account, params);
    linphone_account_params_unref(params);
    return kRtcOk;
}

// All credentials are cleared only when an account existed; the enabled profile is reset either
// way.
void CLinphoneProvisioning::RemoveAccount() {
    if (link_->account != nullptr) {
        linphone_core_remove_account(link_->core, link_->account);
        linphone_account_unref(link_->account);
        link_->account = nullptr;
        linphone_core_clear_all_auth_info(link_->core);
    }
    link_->enabledProfile.reset();
}

}  // namespace ovix::webcall
