// Builds without windows: the start-up failure goes to the host only, and the tuning dialog
// and the property page window are never there.
#include "webcall/control/ui/ControlWindows.h"
#include "webcall/control/ui/StartupNotice.h"

namespace ovix::webcall {

bool ShowStartupNotice(const std::string&, const std::string&) {
    return false;
}

void PumpStartupNotices() {}

bool CreatedApplication() {
    return false;
}

std::unique_ptr<IControlWindow> OpenAudioTuningWindow(std::unique_ptr<CAudioTuning>) {
    return nullptr;
}

std::unique_ptr<IControlWindow> OpenPropPageWindow() {
    return nullptr;
}

}  // namespace ovix::webcall
