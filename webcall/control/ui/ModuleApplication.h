// The Qt application object behind the control's windows. The control has no thread and its
// host may have no Qt event loop: windows live on the host's thread and are drawn whenever the
// host dispatches the control's work (PumpStartupNotices).
#pragma once

#include <memory>

#include "webcall/control/ui/ControlWindows.h"

class QWidget;

namespace ovix::webcall {

// True when a display exists (DISPLAY, WAYLAND_DISPLAY or an explicit QT_QPA_PLATFORM) and a
// widget application object is there, created here when the host has none.
bool EnsureWidgetApplication();

// Takes a new top-level widget, shows it, and deletes it with the returned window.
std::unique_ptr<IControlWindow> ShowInWindow(QWidget* widget);

}  // namespace ovix::webcall
