#pragma once

namespace ovix::updater {

// Whether the program may try to show a window: a display is named, or a Qt platform plugin
// is chosen explicitly (offscreen included). Without either the updater writes its one
// message to standard error at once; with one it tries the box and falls back to standard
// error when the box cannot be shown.
bool HasDisplay(const char* display, const char* waylandDisplay, const char* qtPlatform);
bool HasDisplay();

}  // namespace ovix::updater
