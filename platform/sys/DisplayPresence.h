#pragma once

namespace ovix::platform {

// Whether a window can be shown: a display is named (X11 or Wayland), or a Qt platform
// plugin is chosen explicitly (offscreen included).
bool HasDisplay();

}  // namespace ovix::platform
