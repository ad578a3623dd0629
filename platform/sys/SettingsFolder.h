#pragma once

#include <string>

namespace ovix::platform {

// Folder of the suite's settings files: OVIX_CONFIG_DIR, else the system's place for a user's
// settings (Linux: $XDG_CONFIG_HOME/ovix, else ~/.config/ovix; Windows: %APPDATA%\ovix).
// Created (with its parents) when missing; empty when that fails.
std::string SettingsFolder();

// The folder SettingsFolder() chooses, without creating it; empty when nothing names one.
std::string ChosenSettingsFolder();

// File name of the suite's own settings file inside SettingsFolder().
inline constexpr const char* kSuiteSettingsFile = "ovix.ini";

}  // namespace ovix::platform
