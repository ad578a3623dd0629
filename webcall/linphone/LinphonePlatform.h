// The web-call stack on liblinphone, as the platform the control creates its clients from.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "webcall/engine/RtcClient.h"
#include "webcall/linphone/LinphoneRtcClient.h"

namespace ovix::webcall {

// Creates liblinphone clients; the wave devices are the sound devices of the last client
// created (none before).
class CLinphonePlatform final : public IRtcPlatform {
public:
    explicit CLinphonePlatform(LinphoneClientOptions options) : options_(std::move(options)) {}
    RtcResult InitializeApartment() override { return kRtcOk; }
    RtcResult CreateClient(std::shared_ptr<IRtcClient>& client) override;
    unsigned WaveInDeviceCount() override;
    unsigned WaveOutDeviceCount() override;
    bool WaveInDeviceName(unsigned index, std::string& name) override;
    bool WaveOutDeviceName(unsigned index, std::string& name) override;

    std::shared_ptr<CLinphoneRtcClient> LastClient() const { return last_.lock(); }

private:
    LinphoneClientOptions options_;
    std::weak_ptr<CLinphoneRtcClient> last_;
};

}  // namespace ovix::webcall
