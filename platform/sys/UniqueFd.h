// Owns one file descriptor and closes it when replaced or destroyed.
#pragma once

#include <unistd.h>

#include <utility>

namespace ovix::platform {

// A moved-from instance holds -1, so the descriptor passes to the new owner instead of being
// closed twice.
class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : fd_(fd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other) {
            // The self check keeps a self-move from closing the descriptor it still holds.
            Reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    // Any negative value counts as empty and is never passed to close.
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace ovix::platform
