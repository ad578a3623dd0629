// A call or an instant-message conversation on the stack, as the engine's session. Its events
// go to the link's queue; a handler never runs inside the stack.
#pragma once

#include <linphone/core.h>

#include <memory>
#include <string>

#include "webcall/engine/RtcClient.h"
#include "webcall/linphone/LinphoneLink.h"

namespace ovix::webcall {

class CLinphoneSession final : public IRtcSession,
                               public IRtcSessionCallControl,
                               public std::enable_shared_from_this<CLinphoneSession> {
public:
    CLinphoneSession(std::shared_ptr<CLinphoneLink> link, RtcSessionType type);
    ~CLinphoneSession() override;

    // Lets go of the stack's objects (the call has been released, or the core goes away).
    void Detach();
    void AttachCall(LinphoneCall* call);
    void AttachRoom(LinphoneChatRoom* room);

    // Stack call states, as this session's events.
    void OnCallState(LinphoneCall* call, LinphoneCallState state);

    RtcResult GetType(RtcSessionType& type) override;
    RtcResult AddParticipant(const std::string& address, const std::string& name,
                             std::shared_ptr<IRtcParticipant>& participant) override;
    RtcResult Answer() override;
    RtcResult Terminate(int reason) override;
    RtcResult EnumerateParticipants(std::shared_ptr<IRtcEnumParticipants>& participants) override;
    RtcResult QueryCallControl(std::shared_ptr<IRtcSessionCallControl>& control) override;
    RtcResult GetIsReferred(bool& referred) override;

    LinphoneCall* Call() const { return call_; }
    // Ends a call that is still being set up, reporting `status` as its end.
    void AbandonSetUp(RtcResult status);

private:
    std::shared_ptr<CLinphoneLink> link_;
    RtcSessionType type_;
    LinphoneCall* call_ = nullptr;
    LinphoneChatRoom* room_ = nullptr;
    std::string remoteUri_;
    RtcResult endStatus_ = kRtcOk;
    bool ended_ = false;
    bool held_ = false;
    bool referred_ = false;
};

}  // namespace ovix::webcall
