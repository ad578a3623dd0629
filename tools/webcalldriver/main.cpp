// webcalldriver: the web-call engine on the real SIP stack, driven by lines on standard input,
// in the way a host drives it: one thread, the engine iterated every 20 ms.
//
//   webcalldriver [--data FOLDER] [--cards N] [--sounds FOLDER]
//
// Commands, one a line: start | account ID | password PW | proxy HOST | register (load the
// profile and register) | reregister | unregister | call CALLEE (sip:CALLEE@proxy) | answer |
// hangup REASON | dtmf CHARS | bandwidth FLAG | ring TYPE (one ring, as the control's ring
// timers play it) | devices | rss | stop | quit.
// Output, one line each: "status CODE ACTION MS" for every report (MS: milliseconds since the
// last register or call command), "result COMMAND 0xRESULT", "devices in|out NAME|NAME...",
// "rss KB", "sipport N". Ends at "quit", at the end of input, or on SIGTERM/SIGINT.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sys/SettingsFolder.h"
#include "platform/sys/StopSignals.h"
#include "webcall/engine/CallEngine.h"
#include "webcall/linphone/LinphonePlatform.h"

namespace {

using ovix::webcall::RtcResult;
using Clock = std::chrono::steady_clock;

void Print(const std::string& line) {
    std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

std::string Hex(RtcResult r) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(r));
    return text;
}

std::string ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream in(line.substr(6));
            long kb = 0;
            in >> kb;
            return std::to_string(kb);
        }
    }
    return "0";
}

class CPrintingSink final : public ovix::webcall::ICallStatusSink {
public:
    void OnStatus(int code, int action) override {
        const auto ms =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - mark).count();
        char text[64];
        std::snprintf(text, sizeof(text), "status %d %d %.1f", code, action, ms / 1000.0);
        Print(text);
    }
    Clock::time_point mark = Clock::now();
};

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += (out.empty() ? "" : "|") + n;
    }
    return out;
}

class CDriver {
public:
    CDriver(ovix::webcall::LinphoneClientOptions options)
        : platform_(std::move(options)), engine_(platform_) {}

    // False at "quit".
    bool Command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::string arg;
        std::getline(in >> std::ws, arg);
        // "\\n" in an argument stands for a line feed (the protocol is one command a line).
        for (std::size_t at = arg.find("\\n"); at != std::string::npos;
             at = arg.find("\\n", at + 1)) {
            arg.replace(at, 2, "\n");
        }
        if (verb == "quit") {
            return false;
        }
        if (verb == "start") {
            Print("result start " + Hex(engine_.Start(&sink_)));
            if (auto client = platform_.LastClient()) {
                Print("sipport " + std::to_string(client->SipPort()));
            }
        } else if (verb == "account") {
            engine_.SetAccount(arg);
        } else if (verb == "password") {
            engine_.SetPassword(arg);
        } else if (verb == "proxy") {
            engine_.SetProxyHost(arg);
        } else if (verb == "register") {
            sink_.mark = Clock::now();
            engine_.LoadProfile();
            engine_.Register();
        } else if (verb == "reregister") {
            sink_.mark = Clock::now();
            engine_.Register();
        } else if (verb == "unregister") {
            sink_.mark = Clock::now();
            engine_.Unregister();
        } else if (verb == "call") {
            // As the control places a call: end what runs, then a new call to the proxy.
            sink_.mark = Clock::now();
            RtcResult r = engine_.CreateCall();
            if (r == 0) {
                r = engine_.AddCallee("sip:" + arg + "@" + engine_.ProxyHost());
            }
            Print("result call " + Hex(r));
        } else if (verb == "answer") {
            sink_.mark = Clock::now();
            Print("result answer " + Hex(engine_.Answer()));
        } else if (verb == "hangup") {
            Print("result hangup " + Hex(engine_.Hangup(std::atoi(arg.c_str()))));
        } else if (verb == "dtmf") {
            for (char c : arg) {
                engine_.SendTone(c);
            }
        } else if (verb == "bandwidth") {
            Print("result bandwidth " +
                  std::to_string(engine_.SetBandwidth(std::atoi(arg.c_str()))));
        } else if (verb == "ring") {
            engine_.Ring(std::atoi(arg.c_str()));
        } else if (verb == "devices") {
            if (auto client = platform_.LastClient()) {
                Print("devices in " + Join(client->CaptureDevices()));
                Print("devices out " + Join(client->PlaybackDevices()));
            }
        } else if (verb == "rss") {
            Print("rss " + ResidentKb());
        } else if (verb == "stop") {
            engine_.Stop();
            Print("result stop 0x00000000");
        } else if (!verb.empty()) {
            Print("unknown " + verb);
        }
        return true;
    }

    void Iterate() { engine_.Iterate(); }

private:
    ovix::webcall::CLinphonePlatform platform_;
    CPrintingSink sink_;
    ovix::webcall::CCallEngine engine_;
};

}  // namespace

int main(int argc, char** argv) {
    ovix::webcall::LinphoneClientOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            options.dataFolder = argv[++i];
        } else if (std::strcmp(argv[i], "--cards") == 0 && i + 1 < argc) {
            options.nullSoundCards = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--sounds") == 0 && i + 1 < argc) {
            options.soundFolder = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: webcalldriver [--data FOLDER] [--cards N] [--sounds FOLDER]\n");
            return 2;
        }
    }
    if (options.dataFolder.empty()) {
        const std::string settings = ovix::platform::SettingsFolder();
        if (settings.empty()) {
            std::fprintf(stderr, "webcalldriver: no settings folder\n");
            return 1;
        }
        options.dataFolder = settings + "/webcall/";
    }
    ovix::platform::IgnoreBrokenPipes();
    ovix::platform::CStopSignals signals;

    int code = 0;
    {
        CDriver driver(options);
        std::string buffer;
        bool running = true;
        auto nextIterate = Clock::now();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
        while (running) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextIterate - Clock::now());
            const int ready = poll(fds, 2, static_cast<int>(std::max<long>(0, wait.count())));
            if (ready < 0 && errno != EINTR) {
                code = 1;
                break;
            }
            if (fds[1].revents != 0) {
                break;
            }
            if (fds[0].revents != 0) {
                char chunk[4096];
                const ssize_t got = read(STDIN_FILENO, chunk, sizeof(chunk));
                if (got <= 0) {
                    break;
                }
                buffer.append(chunk, static_cast<std::size_t>(got));
                std::size_t end;
                while (running && (end = buffer.find('\n')) != std::string::npos) {
                    running = driver.Command(buffer.substr(0, end));
                    buffer.erase(0, end + 1);
                }
            }
            if (Clock::now() >= nextIterate) {
                driver.Iterate();
                nextIterate = Clock::now() + std::chrono::milliseconds(
                                                 ovix::webcall::CCallEngine::IterateIntervalMs());
            }
        }
    }
    Print("stopped");
    return code;
}
