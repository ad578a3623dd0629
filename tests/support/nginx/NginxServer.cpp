/*
 * Runs nginx as a child process for tests and reads back its logs. Start makes a temporary folder,
 * then tries up to kPortAttempts free ports through StartOnce. StartOnce writes nginx.conf into
 * the folder, forks and execs nginx with that prefix and config, and polls until the port accepts
 * or the child ends. pid_ and port_ are set only on success. Stop signals and reaps the child and
 * removes the folder, and Requests splits each access.log line on tabs into an NginxRequest.
 */
#include "tests/support/nginx/NginxServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/support/nginx/FreeLocalPort.h"
#include "tests/support/nginx/NginxConfig.h"

namespace ovix::testsupport {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPortAttempts = 4;
constexpr auto kStartLimit = 5s;
constexpr auto kStopLimit = 5s;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string NginxProgram() {
    const char* chosen = std::getenv("OVIX_NGINX");
    // A non-empty OVIX_NGINX overrides the built-in executable path; an empty value counts as
    // unset.
    return chosen != nullptr && *chosen != '\0' ? chosen : OVIX_NGINX_EXECUTABLE;
}

// True once the child has ended (and is reaped), waiting at most `limit`.
bool WaitEnded(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means the pid is no child left to wait for, which counts as ended.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string FieldOrEmpty(const std::string& field) {
    // A lone dash in a log field is read as an absent header.
    return field == "-" ? std::string() : field;
}

}  // namespace

CNginxServer::CNginxServer(NginxSite site) : site_(std::move(site)) {}

CNginxServer::~CNginxServer() {
    Stop();
}

std::string CNginxServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool CNginxServer::Start() {
    // A running server is left as it is; a second Start makes no new folder.
    if (Running()) {
        return true;
    }
    // mkdtemp replaces the six X in place, so pattern then names the folder it created.
    std::string pattern = (fs::temp_directory_path() / "ovix-nginx-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a temporary folder";
        return false;
    }
    folder_ = pattern;
    std::error_code ignored;
    fs::create_directories(folder_ + "/temp", ignored);
    // The port was free a moment ago; someone may take it before nginx binds it.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const int port = FreeLocalPort();
        // A zero port means none was found; that attempt is used up without starting nginx.
        if (port != 0 && StartOnce(port)) {
            return true;
        }
    }
    const std::string log = ErrorLog();
    // The last attempt's error stays, with the error log appended when nginx wrote one.
    error_ += log.empty() ? "" : "; error log: " + log;
    return false;
}

bool CNginxServer::StartOnce(int port) {
    const std::string config = folder_ + "/nginx.conf";
    {
        // The scoped stream is closed before nginx reads the file, and a failed write shows as a
        // bad stream.
        std::ofstream out(config, std::ios::binary | std::ios::trunc);
        out << MakeNginxConfig(site_, folder_, port);
        if (!out) {
            error_ = "cannot write " + config;
            return false;
        }
    }
    const std::string program = NginxProgram();
    const std::string errorLog = folder_ + "/error.log";
    const std::string output = folder_ + "/output.log";
    // The error log, the prefix (with trailing slash) and the config all point into the test's own
    // folder. argv holds pointers into args, so args must outlive the exec.
    std::vector<std::string> args = {program, "-e", errorLog, "-p", folder_ + "/", "-c", config};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // The parent's pid is read before fork so the child can tell whether it was orphaned before
    // prctl took effect.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "cannot fork";
        return false;
    }
    if (pid == 0) {
        // nginx must not outlive a test process that dies without cleaning up.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before PR_SET_PDEATHSIG was set would send no signal, so the child
        // quits with 127 instead.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // nginx's stdout and stderr are appended to output.log; if the open fails they stay
        // inherited.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) {
            ::dup2(in, STDIN_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Polled every 10 ms. The server counts as started only once a connection to the port
    // succeeds.
    while (std::chrono::steady_clock::now() < deadline) {
        if (AcceptsOnLocalPort(port)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        int status = 0;
        // A child that already ended is reaped here, and Start moves on to another port.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            error_ = "nginx ended at start (port " + std::to_string(port) + ")";
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    // A child that never accepted within kStartLimit is killed and reaped before the next attempt.
    WaitEnded(pid, kStopLimit);
    error_ = "nginx did not accept connections within 5 s";
    return false;
}

void CNginxServer::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // SIGTERM comes first. SIGKILL follows only if the child is still there after kStopLimit.
        if (!WaitEnded(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit))) {
            ::kill(pid_, SIGKILL);
            WaitEnded(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit));
        }
        pid_ = -1;
    }
    // Any value of OVIX_KEEP_NGINX_FOLDER keeps the folder, and folder_, for inspection after the
    // test.
    if (!folder_.empty() && std::getenv("OVIX_KEEP_NGINX_FOLDER") == nullptr) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}

std::vector<NginxRequest> CNginxServer::Requests() const {
    std::vector<NginxRequest> requests;
    std::istringstream log(ReadWhole(folder_ + "/access.log"));
    std::string line;
    while (std::getline(log, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) {
            fields.push_back(field);
        }
        // Lines with fewer than six tab-separated fields are skipped; fields past the sixth are
        // ignored.
        if (fields.size() < 6) {
            continue;
        }
        NginxRequest request;
        request.method = fields[0];
        request.target = fields[1];
        // atoi gives 0 for a status that is not a number.
        request.status = std::atoi(fields[2].c_str());
        request.range = FieldOrEmpty(fields[3]);
        request.referer = FieldOrEmpty(fields[4]);
        request.host = FieldOrEmpty(fields[5]);
        requests.push_back(request);
    }
    return requests;
}

std::vector<NginxRequest> CNginxServer::WaitForRequests(std::size_t count,
                                                        std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<NginxRequest> requests = Requests();
        // Each poll rereads the whole log. The last read is returned whether or not it reached
        // `count`.
        if (requests.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return requests;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::string CNginxServer::ErrorLog() const {
    return folder_.empty() ? std::string() : ReadWhole(folder_ + "/error.log");
}

}  // namespace ovix::testsupport
