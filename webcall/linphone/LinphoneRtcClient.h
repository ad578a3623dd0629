// The client on liblinphone. Everything runs on the thread that calls Iterate(): the stack's
// callbacks (which liblinphone makes from linphone_core_iterate) only queue client events,
// and Iterate() delivers the queue afterwards, so a handler never runs inside the stack.
//
// Where the stack and the client's model differ, this class bridges:
// - no answering state: Answer() reports it before accepting;
// - no unregistering state: DisableProfile() reports it before the stack unregisters;
// - provisional responses arrive only as ringing (180) or early media (183);
// - rejected and error registrations both arrive as failed: 401/403/404 count as rejected;
// - a SIP transaction time-out without any answer is the client's time-out result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webcall/engine/RtcClient.h"

namespace ovix::webcall {

struct LinphoneClientOptions {
    // Folder for the stack's data, configuration (with its stable instance id) and log file;
    // ends with '/'. Created when missing.
    std::string dataFolder;
    // Null sound cards to register when the machine has no sound device to capture or to play
    // with (each captures silence and discards playback); 0 registers none.
    unsigned nullSoundCards = 1;
    // Folder of the ring sounds (ring.wav for an incoming call, ringback.wav while the far end
    // rings); PlayRing fails where they are missing.
    std::string soundFolder;
    // SIP user agent sent in requests.
    std::string userAgent = "Ringlet/1.0";
};

class CLinphoneLink;

class CLinphoneRtcClient final : public IRtcClient {
public:
    explicit CLinphoneRtcClient(LinphoneClientOptions options);
    ~CLinphoneRtcClient() override;
    CLinphoneRtcClient(const CLinphoneRtcClient&) = delete;
    CLinphoneRtcClient& operator=(const CLinphoneRtcClient&) = delete;

    RtcResult Initialize() override;
    RtcResult Shutdown() override;
    RtcResult PrepareForShutdown() override;
    RtcResult PutMaxBitrate(long bitsPerSecond) override;
    RtcResult PutEventFilter(long filter) override;
    RtcResult Advise(IRtcEventNotification* sink, unsigned long& cookie) override;
    RtcResult Unadvise(unsigned long cookie) override;
    RtcResult PutListenForIncomingSessions(int mode) override;
    RtcResult QueryProvisioning(std::shared_ptr<IRtcClientProvisioning>& provisioning) override;
    RtcResult SetPreferredMediaTypes(long mediaTypes, bool persistent) override;
    RtcResult GetPreferredAudioDevice(int device, std::string& name) override;
    RtcResult PutPreferredAudioDevice(int device, const std::string& name) override;
    RtcResult CreateSession(RtcSessionType type, const std::string* localPhoneUri,
                            const std::shared_ptr<IRtcProfile>& profile, long flags,
                            std::shared_ptr<IRtcSession>& session) override;
    RtcResult SendDtmf(int tone) override;
    RtcResult InvokeTuningWizard(void* parentWindow) override;
    RtcResult PlayRing(int ringType, bool play) override;
    RtcResult GetAudioDevices(int device, std::vector<std::string>& names) override;
    RtcResult PutInputLevelMetering(bool on) override;
    RtcResult GetInputLevel(float& level) override;
    RtcResult PlayTestTone() override;
    void Iterate() override;

    // Names of the stack's sound devices that can capture / play, in the stack's order.
    std::vector<std::string> CaptureDevices() const;
    std::vector<std::string> PlaybackDevices() const;
    // The SIP port the client listens on (0 before Initialize).
    int SipPort() const;
    // The stack's log file.
    std::string LogFile() const;

private:
    std::shared_ptr<CLinphoneLink> link_;
};

}  // namespace ovix::webcall
