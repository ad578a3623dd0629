/*
 * Spawns a test's child program with posix_spawn, with its arguments and environment given
 * explicitly and stdout and stderr redirected to files or /dev/null. Stdin is either /dev/null or
 * the read end of a pipe whose write end the object keeps. Wait polls waitpid and caches the exit
 * code once the child is reaped. The destructor closes the pipe and kills and reaps a child not
 * yet reaped, so no zombie stays behind.
 */
#include "tests/updater-e2e/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace ovix::updater::e2e {

namespace {

// The pointers point into `strings`, which must outlive them and must not be resized. A null ends
// the array, as exec-style calls expect.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

CChildProcess::CChildProcess(const Options& options) {
    // Local copies give non-const buffers for the char* arrays.
    std::vector<std::string> args = options.args;
    std::vector<std::string> environment = options.environment;
    auto argv = Pointers(args);
    auto envp = Pointers(environment);

    int in[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe from leaking into the child. The dup2 action still gives the read
    // end to stdin, because the duplicated descriptor does not carry that flag.
    if (options.holdStdin && ::pipe2(in, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.holdStdin) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    const auto out = options.stdoutFile.empty() ? std::string("/dev/null") : options.stdoutFile;
    const auto err = options.stderrFile.empty() ? std::string("/dev/null") : options.stderrFile;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // args[0] is used as a path, with no PATH search. On failure pid_ is -1, so Started is false.
    if (::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its read end, so closing stdin_ later gives the child end of file.
    if (options.holdStdin) {
        ::close(in[0]);
        stdin_ = in[1];
    }
}

CChildProcess::~CChildProcess() {
    CloseStdin();
    Kill();
}

int CChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0 || reaped_) {
        return exitCode_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // A child ended by a signal reports -1.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return exitCode_;
        }
        // A waitpid error or the deadline gives -1 without marking the child reaped, so a later
        // Wait or Kill still acts on it.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CChildProcess::CloseStdin() {
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
}

void CChildProcess::Kill() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
    }
}

}  // namespace ovix::updater::e2e
