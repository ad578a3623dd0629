// libRinglet.so runs its engine on the real SIP stack, with its data (stack configuration,
// instance id, log file) in the settings folder.
#include "platform/sys/SettingsFolder.h"
#include "webcall/control/RingletPlatform.h"
#include "webcall/linphone/LinphonePlatform.h"

namespace ovix::webcall {

std::unique_ptr<IRtcPlatform> CreateRingletPlatform() {
    LinphoneClientOptions options;
    const std::string settings = platform::SettingsFolder();
    options.dataFolder = (settings.empty() ? std::string("/tmp") : settings) + "/ringlet/";
    return std::make_unique<CLinphonePlatform>(std::move(options));
}

}  // namespace ovix::webcall
