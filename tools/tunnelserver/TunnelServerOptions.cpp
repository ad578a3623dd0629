#include "tools/tunnelserver/TunnelServerOptions.h"

#include <string_view>

#include "platform/net/SocketAddress.h"

namespace ovix::tools {

namespace {

constexpr uint16_t kDefaultTunnelPort = 80;

}  // namespace

const char* TunnelServerUsage() {
    return "usage: tunnelserver [--listen HOST[:PORT]] [--sip HOST:PORT] [--rtp HOST:PORT] "
           "[--echo] [--no-media]\n"
           "  --listen  TCP address for agents (default 0.0.0.0:80; port 0 picks a free one)\n"
           "  --sip     UDP address that receives the agents' SIP and answers it\n"
           "  --rtp     UDP address that receives the agents' RTP and answers it\n"
           "  --echo    send every SIP and RTP frame straight back to its agent\n"
           "  --no-media  pass SDP unchanged and send all RTP to --rtp, instead of relaying\n"
           "            each call's sound through a relay address of the server's own\n"
           "SIGUSR1 prints the frame counts; SIGTERM or SIGINT prints them and ends.\n";
}

bool ParseTunnelServerOptions(int argc, char** argv, TunnelServerOptions& options,
                              std::string& error) {
    // The listen default is set before parsing, so it holds whenever --listen is absent.
    platform::ParseHostPort("0.0.0.0", kDefaultTunnelPort, options.listen);
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--echo") {
            options.echo = true;
            continue;
        }
        if (option == "--no-media") {
            options.media = false;
            continue;
        }
        sockaddr_in* target = nullptr;
        bool* present = nullptr;
        if (option == "--listen") {
            target = &options.listen;
        } else if (option == "--sip") {
            target = &options.sip;
            present = &options.hasSip;
        } else if (option == "--rtp") {
            target = &options.rtp;
            present = &options.hasRtp;
        } else {
            error = "unknown option " + std::string(option);
            return false;
        }
        // An option that takes an address as the last argument has no value to read, and the parse
        // fails.
        if (i + 1 >= argc) {
            error = std::string(option) + " needs an address";
            return false;
        }
        // Only --listen falls back to port 80 when its value has no port. --sip and --rtp get 0.
        const uint16_t defaultPort = target == &options.listen ? kDefaultTunnelPort : 0;
        if (!platform::ParseHostPort(argv[++i], defaultPort, *target)) {
            error = "bad address " + std::string(argv[i]) + " for " + std::string(option);
            return false;
        }
        // hasSip and hasRtp are set only after a good parse. --listen has no such flag because it
        // always has a value.
        if (present != nullptr) {
            *present = true;
        }
    }
    return true;
}

}  // namespace ovix::tools
