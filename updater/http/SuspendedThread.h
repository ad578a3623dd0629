// A thread that is made first and runs later, so that whoever starts it holds it before its
// body runs. A thread never resumed is released without running its body.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ovix::updater {

class CSuspendedThread {
public:
    CSuspendedThread() = default;
    ~CSuspendedThread();
    CSuspendedThread(const CSuspendedThread&) = delete;
    CSuspendedThread& operator=(const CSuspendedThread&) = delete;

    // False when a thread is already held or none can be made.
    bool Create(std::function<void()> body);
    void Resume();
    // Waits for the body to end (or for a thread never resumed to be released).
    void Join();
    // Releases a thread never resumed without running its body, then joins.
    void Stop();

private:
    void Release(bool run);

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool released_ = false;  // guarded by lock_
    bool run_ = false;       // guarded by lock_
};

}  // namespace ovix::updater
