// libRinglet.so runs its engine on the real SIP stack, with its data (stack configuration,
// instance id, log file) in the settings folder and its ring sounds beside it.
#include <filesystem>

#include "platform/automation/InProcessModule.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/sys/SettingsFolder.h"
#include "webcall/control/RingletPlatform.h"
#include "webcall/linphone/LinphonePlatform.h"

namespace ovix::webcall {

std::unique_ptr<IRtcPlatform> CreateRingletPlatform() {
    LinphoneClientOptions options;
    // Without a settings folder the data go to this user's private runtime folder, never to
    // a fixed name under the shared temporary folder that another user could make first.
    const std::string settings = platform::SettingsFolder();
    const std::string base = !settings.empty() ? settings : platform::RuntimeFolder();
    options.dataFolder = base.empty() ? std::string() : base + "/ringlet/";
    // The ring sounds are installed beside the module.
    const std::filesystem::path module =
        platform::ModulePathOf(reinterpret_cast<const void*>(&CreateRingletPlatform));
    if (!module.empty()) {
        options.soundFolder = (module.parent_path() / "ringlet-sounds").string() + "/";
    }
    return std::make_unique<CLinphonePlatform>(std::move(options));
}

}  // namespace ovix::webcall
