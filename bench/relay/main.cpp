// relaytraffic: the relay benchmark's traffic tool (see bench/relay/run.sh).
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/relay/TrafficTool.h"
#include "platform/net/SocketAddress.h"

namespace {

// Printed for a missing value, a bad value or a failed range check, each of which exits with
// status 2.
const char kUsage[] =
    "usage: relaytraffic --agent-sip HOST:PORT --agent-rtp HOST:PORT --far-sip HOST:PORT\n"
    "                    --far-rtp HOST:PORT [--socat-entry HOST:PORT --socat-far HOST:PORT]\n"
    "                    [--duration SECONDS] [--rate PER_SECOND] [--calls N]\n"
    "                    [--ramp-step SECONDS] [--hold SECONDS] [--no-ramp] [--no-sip]\n"
    "                    [--samples FILE]\n"
    "All addresses must be on 127.0.0.0/8.\n";

bool IsLoopback(const sockaddr_in& address) {
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

int main(int argc, char** argv) {
    ovix::bench::TrafficOptions options;
    // Counts the four mandatory address flags as they are seen; the check after the loop wants
    // exactly four.
    int required = 0;
    bool socatEntry = false;
    bool socatFar = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // The two flags that take no value are handled before the value check, so either may come
        // last on the line.
        if (option == "--no-ramp") {
            options.ramp = false;
            continue;
        }
        if (option == "--no-sip") {
            options.sipInLatencyPhase = false;
            continue;
        }
        // Every other option takes the next argument, so a trailing option with nothing after it
        // gets the usage text.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
        const char* value = argv[++i];
        sockaddr_in* address = nullptr;
        if (option == "--agent-sip") {
            address = &options.agentSip;
            ++required;
        } else if (option == "--agent-rtp") {
            address = &options.agentRtp;
            ++required;
        } else if (option == "--far-sip") {
            address = &options.farSip;
            ++required;
        } else if (option == "--far-rtp") {
            address = &options.farRtp;
            ++required;
        } else if (option == "--socat-entry") {
            address = &options.socatEntry;
            socatEntry = true;
        } else if (option == "--socat-far") {
            address = &options.socatFar;
            socatFar = true;
        } else if (option == "--duration") {
            options.durationSeconds = std::atoi(value);
        } else if (option == "--rate") {
            options.rate = std::atoi(value);
        } else if (option == "--calls") {
            options.calls = std::atoi(value);
        } else if (option == "--hold") {
            options.holdSeconds = std::atoi(value);
        } else if (option == "--samples") {
            options.samplesPath = value;
        } else if (option == "--ramp-step") {
            options.rampStepSeconds = std::atof(value);
        } else {
            // i has already moved past the value, so argv[i - 1] is the unknown option itself.
            std::fprintf(stderr, "relaytraffic: unknown option %s\n%s", argv[i - 1], kUsage);
            return 2;
        }
        if (address != nullptr &&
            (!ovix::platform::ParseHostPort(value, 0, *address) || !IsLoopback(*address))) {
            std::fprintf(stderr, "relaytraffic: %s is not a loopback HOST:PORT\n", value);
            return 2;
        }
    }
    // The socat comparison runs only when both of its ends are given; giving just one is refused
    // below because the two flags differ.
    options.hasSocat = socatEntry && socatFar;
    // calls must be from 1 to 16, and a ramp step must be at least 0.2 seconds.
    if (required != 4 || socatEntry != socatFar || options.durationSeconds < 1 ||
        options.rate < 1 || options.calls < 1 || options.calls > 16 || options.holdSeconds < 1 ||
        options.rampStepSeconds < 0.2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    ovix::bench::CTrafficTool tool(options);
    // Run's result becomes the process exit status.
    return tool.Run();
}
