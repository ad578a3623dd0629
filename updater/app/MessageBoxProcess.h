// The disk-space box in a process of its own. Opening a display can fail in ways that end
// the process (a window toolkit aborts when its display cannot be reached), so the updater
// never opens one itself: it starts its own program file again with kMessageBoxOption, which
// shows the box and ends when the user has closed it.
#pragma once

#include <string_view>

#include "updater/update/DiskFullMessage.h"

namespace ovix::updater {

inline constexpr std::string_view kMessageBoxOption = "--disk-full-box";

// Starts the box process and waits for it. True when the box was shown and closed; false
// when it could not be started or could not show the box (no display it could open).
bool ShowMessageBoxProcess(const MessageText& message);

// The box process itself: argv is the program, kMessageBoxOption, the caption and the text.
// Exit code 0 once the box was closed; another code when no box can be shown.
int RunMessageBoxProgram(int argc, char** argv);

}  // namespace ovix::updater
