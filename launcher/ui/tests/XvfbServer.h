// A private X server for window tests that need a real one (window shapes, pointer moves):
// Xvfb on a free display number (confirmed through -displayfd), stopped and waited for when
// the object goes.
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
    // Starts Xvfb on `number`; the number it confirms (empty when it did not start).
    std::string Start(const std::string& number);
    void Stop();

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace ovix::test
