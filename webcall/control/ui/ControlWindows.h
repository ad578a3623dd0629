// The control's windows as the control (which has no Qt) sees them: the audio-tuning dialog
// and the property page. Both exist only where a display does; without one these open nothing
// and return null. They live on the host's thread and are drawn whenever the host dispatches
// the control's work or runs its own Qt loop.
#pragma once

#include <memory>

#include "webcall/engine/AudioTuning.h"

namespace ovix::webcall {

class IControlWindow {
public:
    virtual ~IControlWindow() = default;
    // Shows the window again (and in front) after the user closed it.
    virtual void Show() = 0;
    virtual bool IsVisible() const = 0;
};

// The audio-tuning dialog on `tuning`, shown; null without a display.
std::unique_ptr<IControlWindow> OpenAudioTuningWindow(std::unique_ptr<CAudioTuning> tuning);

// The property page in a window of its own, shown; null without a display.
std::unique_ptr<IControlWindow> OpenPropPageWindow();

// The property page's size: 250 x 62 dialog units of its 8-point font, about 1.5 px across
// and 1.625 px down per unit at 96 dpi.
constexpr int PropPageWidthPixels() {
    return 250 * 3 / 2;
}
constexpr int PropPageHeightPixels() {
    return 62 * 13 / 8;
}

}  // namespace ovix::webcall
