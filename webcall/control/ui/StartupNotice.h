// The control's start-up failure message box, for hosts that have a display. The control has
// no thread and its host may have no Qt event loop: the box is shown without blocking and
// lives on the host's thread, drawn whenever the host dispatches the control's work.
#pragma once

#include <string>

namespace ovix::webcall {

// Shows the message box (stop icon) and returns true when a display exists (DISPLAY,
// WAYLAND_DISPLAY or an explicit QT_QPA_PLATFORM); false and nothing shown otherwise. Creates
// the application object when the host has none.
bool ShowStartupNotice(const std::string& text, const std::string& caption);

// Lets the control's open windows (notices, the tuning dialog, the property page) draw and
// take input when the module made the application object; cheap when it did not.
void PumpStartupNotices();

// True once this module created the host's application object: the module must then stay
// loaded for the rest of the process.
bool CreatedApplication();

}  // namespace ovix::webcall
