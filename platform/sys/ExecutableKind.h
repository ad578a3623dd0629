// Whether a file is a program this system can run: an ELF executable or position-independent
// executable for the machine, word size and byte order the suite itself was built for.
#pragma once

#include <string>

namespace ovix::platform {

bool IsNativeExecutable(const std::string& path);

}  // namespace ovix::platform
