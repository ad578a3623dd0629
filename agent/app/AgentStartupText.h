// Texts of the agent's start-up.
#pragma once

namespace ovix::agent {

// Shown when the automation runtime cannot be initialised (no usable channel).
inline constexpr const char* kAutomationInitFailedText =
    "OLE 程序初始化失败。请确认 OLE 库程序是正确的版本。";

}  // namespace ovix::agent
