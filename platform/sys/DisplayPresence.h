// Whether the program can show windows, judged from the environment before the window
// toolkit starts.
#pragma once

namespace ovix::platform {

// A window can be created at all: a display is named (X11 or Wayland), or a Qt platform plugin
// is chosen explicitly (offscreen included).
bool HasDisplay();

// Someone can see and dismiss a message box: a display, but not the offscreen or minimal
// platform.
bool HasInteractiveDisplay();

}  // namespace ovix::platform
