// A private X server for window tests that need a real one (window shapes, pointer moves):
// Xvfb on a free display number that it picks itself (-displayfd), stopped and waited for
// when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace ovix::test {

class CXvfbServer {
public:
    CXvfbServer();  // starts it; Display() is empty when that failed
    ~CXvfbServer();
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    const std::string& Display() const { return display_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace ovix::test
