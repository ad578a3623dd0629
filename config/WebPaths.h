// Paths (with queries) that follow the web server's host in the web addresses.
#pragma once

#include "platform/bstr/OleText.h"

namespace ovix::config {

inline constexpr platform::OleStringView kWebScheme = OVIX_OLESTR("http://");

inline constexpr platform::OleStringView kWelcomePath = OVIX_OLESTR("/ovixweb/Welcome.do");
// The caller appends the password or the account id to the next three.
inline constexpr platform::OleStringView kBindingPath =
    OVIX_OLESTR("/Binding/login.html?command=binding&password=");
inline constexpr platform::OleStringView kTelBookPath =
    OVIX_OLESTR("/Telephone/login.html?command=telbook&ovixid=");
inline constexpr platform::OleStringView kCardWebPath = OVIX_OLESTR("/CardWeb/index.do?ovixid=");
inline constexpr platform::OleStringView kRegisterPath = OVIX_OLESTR("/ovixweb/NewRegister.do");
// Handed out bare, without scheme or host, the same for every region.
inline constexpr platform::OleStringView kRegisterEndPath =
    OVIX_OLESTR("/ovixweb/register/End.jsp");
inline constexpr platform::OleStringView kVoipOrderPath =
    OVIX_OLESTR("/Binding/createvoiporder.html");
inline constexpr platform::OleStringView kHelpPath = OVIX_OLESTR("/HelpForOvix.html");

}  // namespace ovix::config
