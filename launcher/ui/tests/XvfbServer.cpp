#include "launcher/ui/tests/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace ovix::test {

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kAttempts = 10;

}  // namespace

CXvfbServer::CXvfbServer() {
    // Numbers well above the usual ones, which other test runs on the machine take from :0
    // up; Xvfb confirms the number through -displayfd once it listens.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr)));
    std::uniform_int_distribution<int> numbers(200, 999);
    for (int attempt = 0; attempt < kAttempts && display_.empty(); ++attempt) {
        const std::string number = std::to_string(numbers(random));
        if (::access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0) {
            continue;
        }
        if (Start(number) != number) {
            Stop();
            continue;
        }
        display_ = ":" + number;
    }
}

std::string CXvfbServer::Start(const std::string& number) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server writes its display number to descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string display = ":" + number;
    // -noreset: without it the server resets whenever its last client leaves, and refuses
    // connections meanwhile. -terminate: it ends when the test's connection closes, also
    // when the test process dies before it could stop the server.
    std::vector<std::string> arguments = {"Xvfb",    display,    "-displayfd", "3",
                                          "-screen", "0",        "800x500x24", "-nolisten",
                                          "tcp",     "-noreset", "-terminate"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(fds[0]);
        return {};
    }
    std::string confirmed;
    pollfd readable{fds[0], POLLIN, 0};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (confirmed.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;  // the server ended: the number was taken
            }
            confirmed.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
    return confirmed.substr(0, confirmed.find('\n'));
}

void CXvfbServer::Stop() {
    if (pid_ <= 0) {
        return;
    }
    // SIGTERM, so that the server removes its lock and socket.
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

CXvfbServer::~CXvfbServer() {
    Stop();
}

}  // namespace ovix::test
