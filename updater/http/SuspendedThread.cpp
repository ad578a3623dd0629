/*
 * A thread is created blocked on wake_ until Release sets released_; run_ then says whether the
 * body runs. Resume releases with run true, Stop with run false and then joins, and the destructor
 * calls Stop, so a thread never resumed ends without running its body. Release acts once per
 * Create: a later Resume or Stop changes nothing.
 */
#include "updater/http/SuspendedThread.h"

#include <system_error>
#include <utility>

namespace ovix::updater {

CSuspendedThread::~CSuspendedThread() {
    Stop();
}

void CSuspendedThread::Stop() {
    Release(false);
    Join();
}

bool CSuspendedThread::Create(std::function<void()> body) {
    if (thread_.joinable()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Cleared again so a Create after Join starts held instead of keeping the previous
        // release.
        released_ = false;
        run_ = false;
    }
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            bool run = false;
            {
                std::unique_lock<std::mutex> guard(lock_);
                // The predicate covers a Release that came before the wait began, and spurious
                // wakeups.
                wake_.wait(guard, [this] { return released_; });
                run = run_;
            }
            if (run) {
                body();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CSuspendedThread::Resume() {
    Release(true);
}

void CSuspendedThread::Release(bool run) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!released_) {
        released_ = true;
        run_ = run;
        wake_.notify_all();
    }
}

void CSuspendedThread::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace ovix::updater
