// Text in the unit of BSTR interfaces (OLECHAR), for C++ code that builds or reads BSTRs on
// every system; literals are written OVIX_OLESTR("...").
#pragma once

#include <string>
#include <string_view>

#include "platform/bstr/OvixBstr.h"

namespace ovix::platform {

using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;

}  // namespace ovix::platform
