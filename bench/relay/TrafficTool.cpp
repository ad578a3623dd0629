/*
 * Measures how long probe datagrams take through up to three loopback paths: a direct echo, the
 * agent and, optionally, socat. Each path's near socket sends to the path's entry and its far
 * socket receives. In echo mode the far socket sends every datagram back, so a round trip is timed
 * at the near socket. In sink mode the probe's own send stamp gives a one-way latency wherever it
 * lands. All sending and receiving runs through Pump, a ppoll loop that calls a send callback on a
 * fixed tick and hands readable sockets to the handlers; Drain pumps until traffic goes quiet.
 * Sequence numbers keep rising across phases, and StartPhase moves each path's phaseFirst, so
 * stragglers from an earlier phase are ignored.
 */
#include "bench/relay/TrafficTool.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "bench/relay/ProbePacket.h"
#include "bench/relay/SipProbe.h"
#include "platform/net/LoopbackAddress.h"
#include "platform/net/LoopbackSockets.h"
#include "platform/net/SocketAddress.h"

namespace ovix::bench {

namespace {

// All times are nanoseconds from NowNs.
constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
// A delayed acknowledgement holds a TCP segment for about 40 ms.
constexpr int64_t kStallNs = 40 * kMs;
// A step passes when nothing was lost and its late median is within this of its early one.
constexpr double kGrowthLimitMs = 2.0;
// Receive and send buffer size asked of each probe socket, 2 MiB. The setsockopt results are not
// checked, so a kernel cap or a failure leaves whatever size the kernel allows.
constexpr int kSocketBuffer = 1 << 21;

platform::CUniqueFd OpenProbeSocket(const sockaddr_in& address) {
    platform::CUniqueFd fd = platform::OpenUdpSocket(address);
    if (fd.IsValid()) {
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof(kSocketBuffer));
        setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof(kSocketBuffer));
    }
    return fd;
}

// The sendto result is ignored; a datagram that was not sent simply never arrives and counts as
// lost.
void SendTo(int fd, const void* bytes, size_t length, const sockaddr_in& to) {
    sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// Flushes after every line so progress shows at once even when stdout is a pipe.
void Say(const char* format, auto... values) {
    std::printf(format, values...);
    std::fflush(stdout);
}

// The machine's load averages (1, 5, 15 minutes), printed beside every figure.
std::string Load() {
    // Stays "?" when /proc/loadavg cannot be opened or parsed.
    char text[64] = "?";
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        float one = 0;
        float five = 0;
        float fifteen = 0;
        if (std::fscanf(file, "%f %f %f", &one, &five, &fifteen) == 3) {
            std::snprintf(text, sizeof(text), "load %.2f %.2f %.2f", one, five, fifteen);
        }
        std::fclose(file);
    }
    return text;
}

// Rising frames-per-second steps for Ramp, which stops at the first failing one.
const std::vector<int> kRampRates = {50,   100,  200,  400,  700,   1000,  1500, 2000,
                                     3000, 4000, 6000, 8000, 12000, 16000, 24000};

}  // namespace

// The order is required: Open builds paths_ and the agent_/socat_ pointers, and WarmUp opens the
// agent's tunnel and checks every path before anything is measured. WriteSamples runs before
// PairDelayMs because every later phase resets the samples it writes.
int CTrafficTool::Run() {
    if (!Open()) {
        Say("relaytraffic: cannot open the probe sockets\n");
        return 1;
    }
    if (!WarmUp()) {
        return 1;
    }
    LatencyPhase();
    ReportLatency();
    WriteSamples();
    const double pairOut = PairDelayMs(true);
    const double pairIn = PairDelayMs(false);
    Say("two frames back to back, extra delay of the second (median of 20 pairs): "
        "softphone->server %.3f ms, server->softphone %.3f ms\n",
        pairOut, pairIn);
    if (options_.ramp) {
        // Short steps find each path's ceiling; the agent's best is then held for the
        // full time, and only a rate that holds counts as sustained.
        std::vector<TrafficPath*> ramped = {agent_};
        // Both agent and socat are ramped, but only the agent is then held.
        if (socat_ != nullptr) {
            ramped.push_back(socat_);
        }
        for (TrafficPath* path : ramped) {
            for (const bool outward : {true, false}) {
                const RampResult ramp = Ramp(*path, outward, kRampRates);
                Say("ramp ceiling %s %s: %d frames/s in %.1f s steps (first failing step %d/s: "
                    "%s), %s\n",
                    path->name.c_str(), outward ? "softphone->server" : "server->softphone",
                    ramp.sustained, options_.rampStepSeconds, ramp.failedRate, ramp.why.c_str(),
                    Load().c_str());
                if (path == agent_) {
                    // If the ramp's first step failed, sustained is 0 and Hold returns 0 without
                    // trying.
                    const int held = Hold(*path, outward, ramp.sustained);
                    Say("sustained rate agent %s: %d frames/s with no loss and a flat delay over "
                        "%d s, %s\n",
                        outward ? "softphone->server" : "server->softphone", held,
                        options_.holdSeconds, Load().c_str());
                }
            }
        }
    }
    return 0;
}

// Path ids are 1-based: each is paths_.size() just after its emplace. reserve(3) covers all three
// possible paths, so no emplace moves earlier paths; that keeps agent_ and socat_ pointing at the
// right elements. Failures are and-ed after each addPath call, so every path is still opened after
// one fails.
bool CTrafficTool::Open() {
    const sockaddr_in any = platform::LoopbackAddress(0);
    paths_.reserve(3);
    auto addPath = [&](const char* name, const sockaddr_in& entry, const sockaddr_in& farBind) {
        TrafficPath& path = paths_.emplace_back();
        path.name = name;
        path.id = static_cast<uint8_t>(paths_.size());
        path.nearSocket = OpenProbeSocket(any);
        path.farSocket = OpenProbeSocket(farBind);
        path.entry = entry;
        return path.nearSocket.IsValid() && path.farSocket.IsValid();
    };
    bool ok = addPath("direct", any, any);
    // The direct path's far socket is bound to port 0, so its entry is read back from the bound
    // socket: near sends straight to far.
    paths_[0].entry = platform::LocalAddressOf(paths_[0].farSocket.Get());
    ok = addPath("agent", options_.agentRtp, options_.farRtp) && ok;
    if (options_.hasSocat) {
        ok = addPath("socat", options_.socatEntry, options_.socatFar) && ok;
    }
    agent_ = &paths_[1];
    socat_ = options_.hasSocat ? &paths_[2] : nullptr;
    nearSip_ = OpenProbeSocket(any);
    farSip_ = OpenProbeSocket(options_.farSip);
    return ok && nearSip_.IsValid() && farSip_.IsValid();
}

// Up to 40 OPTIONS 250 ms apart (about 10 s) must draw an answer before RTP is tried. Then, for up
// to 50 rounds of 100 ms, each path that has not yet had a probe back gets another one. The
// warm-up probes use sequence numbers below every later phaseFirst, so their late replies are
// discarded.
bool CTrafficTool::WarmUp() {
    // The agent drops the SIP datagram that opens its tunnel; retransmit as a softphone does.
    mode_ = Mode::kEcho;
    for (int attempt = 0; attempt < 40 && sipAnswered_ == 0; ++attempt) {
        SendSipProbe();
        Pump(NowNs() + 250 * kMs, 0, [](uint64_t) { return false; });
    }
    if (sipAnswered_ == 0) {
        Say("relaytraffic: no SIP answer came back through the agent\n");
        return false;
    }
    Say("warm-up: SIP answered after %u OPTIONS (the first opens the tunnel)\n", sipSent_);
    for (TrafficPath& path : paths_) {
        StartPhase(path);
    }
    for (int attempt = 0; attempt < 50; ++attempt) {
        bool all = true;
        for (TrafficPath& path : paths_) {
            if (path.phaseReceived == 0) {
                all = false;
                SendProbe(path, false);
            }
        }
        if (all) {
            return true;
        }
        Pump(NowNs() + 100 * kMs, 0, [](uint64_t) { return false; });
    }
    for (const TrafficPath& path : paths_) {
        if (path.phaseReceived == 0) {
            Say("relaytraffic: no RTP came back on path %s\n", path.name.c_str());
        }
    }
    return false;
}

// nextSequence is not reset, so phaseFirst marks this phase's first probe. Emptying
// latencyBySequence and farArrivalBySequence turns off per-sequence records until a phase sizes
// them again.
void CTrafficTool::StartPhase(TrafficPath& path) {
    path.phaseFirst = path.nextSequence;
    path.phaseSent = 0;
    path.phaseReceived = 0;
    path.phaseSamples = CLatencySamples();
    path.latencyBySequence.clear();
    path.farArrivalBySequence.clear();
    path.outSamples = CLatencySamples();
    path.inSamples = CLatencySamples();
}

// The index is unsigned, so a sequence below phaseFirst wraps to a huge value and fails the bounds
// check. Every accepted copy of a probe counts as received.
void CTrafficTool::Record(TrafficPath& path, uint32_t sequence, int64_t latencyNs) {
    ++path.phaseReceived;
    path.phaseSamples.Add(latencyNs);
    const size_t index = sequence - path.phaseFirst;
    if (index < path.latencyBySequence.size()) {
        path.latencyBySequence[index] = latencyNs;
    }
}

// Sink mode, twenty times over at 100 ms spacing: two probes leave back to back in one direction.
// outward true sends from near, false from far to farPeer. The second probe's latency minus the
// first's is the delay it picked up queued behind the first; for example, 0.30 ms and 0.45 ms give
// 0.15 ms. Pairs with a lost probe are skipped. The result is the median of what remains, 0 if
// none remain. The 40 slots match sequences phaseFirst..phaseFirst+39.
double CTrafficTool::PairDelayMs(bool outward) {
    constexpr int kPairs = 20;
    mode_ = Mode::kSink;
    StartPhase(*agent_);
    agent_->latencyBySequence.assign(2 * kPairs, -1);
    for (int pair = 0; pair < kPairs; ++pair) {
        SendProbe(*agent_, !outward);
        SendProbe(*agent_, !outward);
        Pump(NowNs() + 100 * kMs, 0, [](uint64_t) { return false; });
    }
    // Waits for late probes until 300 ms pass with no arrival, or 3 s at most.
    Drain(300 * kMs, 3 * kSecond);
    CLatencySamples extra;
    for (int pair = 0; pair < kPairs; ++pair) {
        const int64_t first = agent_->latencyBySequence[2 * pair];
        const int64_t second = agent_->latencyBySequence[2 * pair + 1];
        if (first >= 0 && second >= 0) {
            extra.Add(second - first);
        }
    }
    return extra.QuantileMs(0.5);
}

// The send time travels inside the probe, and both ends read the same clock, so the receiver takes
// latency as its own NowNs minus the stamp. A far-side send goes to farPeer, the last source the
// far socket heard.
void CTrafficTool::SendProbe(TrafficPath& path, bool fromFar) {
    uint8_t datagram[kProbeSize];
    WriteProbe({path.id, path.nextSequence++, NowNs()}, datagram);
    if (fromFar) {
        SendTo(path.farSocket.Get(), datagram, sizeof(datagram), path.farPeer);
    } else {
        SendTo(path.nearSocket.Get(), datagram, sizeof(datagram), path.entry);
    }
    ++path.phaseSent;
}

// The sequence and send time go into the OPTIONS text, and ReadOkAnswer takes them back out of the
// answer.
void CTrafficTool::SendSipProbe() {
    const std::string text = BuildOptionsProbe(
        sipSequence_++, NowNs(), platform::FormatHostPort(platform::LocalAddressOf(nearSip_.Get())),
        platform::FormatHostPort(options_.agentSip));
    SendTo(nearSip_.Get(), text.data(), text.size(), options_.agentSip);
    ++sipSent_;
}

// Echo mode. Each path sends rate*calls probes a second for durationSeconds. farArrivalBySequence
// gets that many slots plus 16, because OnFarProbe only records arrivals that fit; for example, 10
// s at 50/s with 2 calls gives 1000 + 16.
void CTrafficTool::LatencyPhase() {
    mode_ = Mode::kEcho;
    const int calls = options_.calls;
    for (TrafficPath& path : paths_) {
        StartPhase(path);
        const size_t expected = static_cast<size_t>(options_.durationSeconds) *
                                static_cast<size_t>(options_.rate * calls);
        path.phaseSamples.Reserve(expected);
        path.farArrivalBySequence.assign(expected + 16, -1);
    }
    // sipFirst_ makes OnNearSip ignore answers to OPTIONS sent before this phase, such as warm-up
    // retransmits.
    sipFirst_ = sipSequence_;
    sipSent_ = 0;
    sipAnswered_ = 0;
    sipSamples_ = CLatencySamples();
    Say("latency phase: %d s, %d call%s of 172-byte RTP at %d/s each way on every path, %s, "
        "%s\n",
        options_.durationSeconds, calls, calls == 1 ? "" : "s", options_.rate,
        options_.sipInLatencyPhase ? "one SIP OPTIONS a second through the agent" : "no SIP",
        Load().c_str());
    // Paths take turns within each period, so their probes never leave at the same instant.
    // Further calls start at a random moment of the first call's period, as independent
    // calls do. The SIP probe leaves at a random moment of each second, as signalling does
    // beside a call's media; the fixed seed keeps runs comparable.
    std::mt19937_64 random(20261211);
    const size_t pathCount = paths_.size();
    // Example with rate 50 and three paths: period 20 ms, and the paths' first probes start at 0,
    // 6.67 and 13.33 ms. Call 0 has offset 0; every other call adds a random offset in [0,
    // period).
    const int64_t period = kSecond / options_.rate;
    const int64_t start = NowNs();
    const int64_t end = start + static_cast<int64_t>(options_.durationSeconds) * kSecond;
    std::uniform_int_distribution<int64_t> withinPeriod(0, period - 1);
    std::vector<int64_t> callOffset(static_cast<size_t>(calls), 0);
    for (size_t k = 1; k < callOffset.size(); ++k) {
        callOffset[k] = withinPeriod(random);
    }
    // due[i * calls + k]: the next probe of call k on path i.
    std::vector<int64_t> due(pathCount * static_cast<size_t>(calls));
    for (size_t i = 0; i < pathCount; ++i) {
        for (size_t k = 0; k < static_cast<size_t>(calls); ++k) {
            due[i * static_cast<size_t>(calls) + k] =
                start + period * static_cast<int64_t>(i) / static_cast<int64_t>(pathCount) +
                callOffset[k];
        }
    }
    std::uniform_int_distribution<int64_t> withinSecond(0, kSecond - 1);
    int64_t sipSecond = 0;
    int64_t sipDue = start + withinSecond(random);
    constexpr int64_t kScheduleStep = 250000;  // 0.25 ms
    // Pump calls this every 0.25 ms. The inner loop sends every probe whose time has come and
    // advances its due time by whole periods, so a late tick catches up and the schedule does not
    // drift with the tick. slot / calls picks the path. Returning false once now reaches end stops
    // the ticks.
    Pump(end, kScheduleStep, [&](uint64_t) {
        const int64_t now = NowNs();
        for (size_t slot = 0; slot < due.size(); ++slot) {
            for (; due[slot] <= now && due[slot] < end; due[slot] += period) {
                SendProbe(paths_[slot / static_cast<size_t>(calls)], false);
            }
        }
        // OPTIONS number n is due at a random point of second n after start.
        if (options_.sipInLatencyPhase && sipDue <= now && sipDue < end) {
            SendSipProbe();
            sipDue = start + ++sipSecond * kSecond + withinSecond(random);
        }
        return now < end;
    });
    // Waits for late echoes until 500 ms of quiet, or 3 s at most.
    Drain(500 * kMs, 3 * kSecond);
    Say("latency phase over, %s\n", Load().c_str());
}

// Writes one CSV row per latency-phase round trip, path by path, in arrival order. Nothing is
// written when no path was given.
void CTrafficTool::WriteSamples() const {
    if (options_.samplesPath.empty()) {
        return;
    }
    std::FILE* file = std::fopen(options_.samplesPath.c_str(), "w");
    if (file == nullptr) {
        Say("relaytraffic: cannot write %s\n", options_.samplesPath.c_str());
        return;
    }
    std::fprintf(file, "path,round_trip_ms\n");
    for (const TrafficPath& path : paths_) {
        for (const int64_t ns : path.phaseSamples.SamplesNs()) {
            std::fprintf(file, "%s,%.4f\n", path.name.c_str(), static_cast<double>(ns) / 1e6);
        }
    }
    std::fclose(file);
}

// lost is sent minus received. over_40ms counts round trips above kStallNs. Each added figure is
// the path's quantile minus the direct path's quantile, not a quantile of per-probe differences.
void CTrafficTool::ReportLatency() const {
    const TrafficPath& direct = paths_[0];
    Say("%-8s %7s %5s %10s %8s %8s %10s\n", "path", "probes", "lost", "median_ms", "p99_ms",
        "max_ms", "over_40ms");
    for (const TrafficPath& path : paths_) {
        Say("%-8s %7u %5u %10.3f %8.3f %8.3f %10zu\n", path.name.c_str(), path.phaseSent,
            path.phaseSent - path.phaseReceived, path.phaseSamples.QuantileMs(0.5),
            path.phaseSamples.QuantileMs(0.99), path.phaseSamples.MaxMs(),
            path.phaseSamples.CountAbove(kStallNs));
    }
    for (const TrafficPath& path : paths_) {
        Say("%-8s one way: softphone->far median %.3f p99 %.3f max %.3f ms; far->softphone "
            "median %.3f p99 %.3f max %.3f ms\n",
            path.name.c_str(), path.outSamples.QuantileMs(0.5), path.outSamples.QuantileMs(0.99),
            path.outSamples.MaxMs(), path.inSamples.QuantileMs(0.5),
            path.inSamples.QuantileMs(0.99), path.inSamples.MaxMs());
    }
    for (const TrafficPath& path : paths_) {
        if (&path == &direct) {
            continue;
        }
        Say("added round trip, %s over direct: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
            path.name.c_str(),
            path.phaseSamples.QuantileMs(0.5) - direct.phaseSamples.QuantileMs(0.5),
            path.phaseSamples.QuantileMs(0.99) - direct.phaseSamples.QuantileMs(0.99),
            path.phaseSamples.MaxMs() - direct.phaseSamples.MaxMs());
    }
    if (socat_ != nullptr) {
        const double agentP99 =
            agent_->phaseSamples.QuantileMs(0.99) - direct.phaseSamples.QuantileMs(0.99);
        const double socatP99 =
            socat_->phaseSamples.QuantileMs(0.99) - direct.phaseSamples.QuantileMs(0.99);
        // The ratio prints as 0 when socat's added figure is not positive.
        Say("added p99, agent vs socat: %.3f ms vs %.3f ms (ratio %.2f); agent lost %u\n", agentP99,
            socatP99, socatP99 > 0 ? agentP99 / socatP99 : 0.0,
            agent_->phaseSent - agent_->phaseReceived);
        const double agentMedian =
            agent_->phaseSamples.QuantileMs(0.5) - direct.phaseSamples.QuantileMs(0.5);
        const double socatMedian =
            socat_->phaseSamples.QuantileMs(0.5) - direct.phaseSamples.QuantileMs(0.5);
        Say("added median, agent vs socat: %.3f ms vs %.3f ms (ratio %.2f)\n", agentMedian,
            socatMedian, socatMedian > 0 ? agentMedian / socatMedian : 0.0);
    }
    Say("agent SIP OPTIONS: sent %u, answered %u, round trip median %.3f ms, p99 %.3f ms, max "
        "%.3f ms\n",
        sipSent_, sipAnswered_, sipSamples_.QuantileMs(0.5), sipSamples_.QuantileMs(0.99),
        sipSamples_.MaxMs());
}

// For example, a step that lost nothing and whose late median is 1.5 ms above its early median
// passes; 2.5 ms above does not.
bool CTrafficTool::StepResult::Passed() const {
    return lost == 0 && growthMs <= kGrowthLimitMs;
}

// Sink mode, so latency is one way. For example, rate 400 for 2.5 s sends 1000 probes 2.5 ms
// apart. The tick callback stops after count ticks; Pump's deadline is count*every. growthMs is
// the last quarter's median minus the first quarter's.
CTrafficTool::StepResult CTrafficTool::Step(TrafficPath& path, bool outward, int rate,
                                            double seconds, const char* what) {
    mode_ = Mode::kSink;
    StartPhase(path);
    const uint64_t count = static_cast<uint64_t>(rate * seconds);
    const int64_t every = kSecond / rate;
    path.phaseSamples.Reserve(count);
    Pump(NowNs() + static_cast<int64_t>(count) * every, every, [&](uint64_t tick) {
        if (tick >= count) {
            return false;
        }
        SendProbe(path, !outward);
        return true;
    });
    // Waits up to 10 s, ending after 300 ms with no arrival.
    Drain(300 * kMs, 10 * kSecond);
    const CLatencySamples& samples = path.phaseSamples;
    StepResult result;
    result.lost = path.phaseSent - path.phaseReceived;
    result.growthMs = samples.LateMedianMs() - samples.EarlyMedianMs();
    Say("%s %s %s %5d/s: sent %u lost %u one-way median %.3f ms p99 %.3f ms max %.3f ms, "
        "late-early median %+.3f ms, %s\n",
        what, path.name.c_str(), outward ? "softphone->server" : "server->softphone", rate,
        path.phaseSent, result.lost, samples.QuantileMs(0.5), samples.QuantileMs(0.99),
        samples.MaxMs(), result.growthMs, Load().c_str());
    if (!result.Passed()) {
        // A failed step may leave a queue behind, so it gets a longer wait: 1 s of quiet, up to 30
        // s.
        Drain(1000 * kMs, 30 * kSecond);  // let the backlog empty before the next test
    }
    return result;
}

// sustained stays 0 if the first rate fails, and ends at the last rate if every step passes.
CTrafficTool::RampResult CTrafficTool::Ramp(TrafficPath& path, bool outward,
                                            const std::vector<int>& rates) {
    RampResult result;
    for (int rate : rates) {
        const StepResult step = Step(path, outward, rate, options_.rampStepSeconds, "ramp");
        if (!step.Passed()) {
            result.failedRate = rate;
            char why[96];
            std::snprintf(why, sizeof(why), "lost %u, delay grew %.1f ms", step.lost,
                          step.growthMs);
            result.why = why;
            return result;
        }
        result.sustained = rate;
    }
    result.why = "none failed";
    return result;
}

// Each failure cuts the rate to 4/5 in integer arithmetic: 1000, 800, 640, 512, 409, 327. Returns
// 0 if all six tries fail.
int CTrafficTool::Hold(TrafficPath& path, bool outward, int rampBest) {
    // From the ramp's best down in steps of a fifth, at most six tries (down to about a
    // quarter of it).
    int rate = rampBest;
    for (int attempt = 0; attempt < 6 && rate > 0; ++attempt) {
        if (Step(path, outward, rate, options_.holdSeconds, "hold").Passed()) {
            return rate;
        }
        rate = rate * 4 / 5;
    }
    return 0;
}

// The first tick falls at once, since nextSend starts at now. The while loop runs any ticks that
// have fallen due, so a late wake-up sends the missed ones together. Once sendDue returns false,
// this call sends nothing more. The loop returns only when the deadline has passed and sending has
// stopped, so a callback that keeps returning true runs past the deadline. With sendEveryNs 0 it
// only receives until the deadline.
template <typename SendDue>
void CTrafficTool::Pump(int64_t deadlineNs, int64_t sendEveryNs, SendDue sendDue) {
    std::vector<pollfd> fds;
    for (const TrafficPath& path : paths_) {
        fds.push_back({path.nearSocket.Get(), POLLIN, 0});
        fds.push_back({path.farSocket.Get(), POLLIN, 0});
    }
    fds.push_back({nearSip_.Get(), POLLIN, 0});
    fds.push_back({farSip_.Get(), POLLIN, 0});
    bool sending = sendEveryNs > 0;
    uint64_t tick = 0;
    int64_t nextSend = NowNs();
    for (;;) {
        int64_t now = NowNs();
        while (sending && now >= nextSend) {
            sending = sendDue(tick++);
            nextSend += sendEveryNs;
        }
        if (now >= deadlineNs && !sending) {
            return;
        }
        const int64_t wakeAt = sending ? std::min(nextSend, deadlineNs) : deadlineNs;
        const int64_t waitNs = std::max<int64_t>(0, wakeAt - now);
        const timespec timeout = {static_cast<time_t>(waitNs / kSecond),
                                  static_cast<long>(waitNs % kSecond)};
        // A timeout or an interrupted or failed ppoll just goes round the loop, which rechecks the
        // clock.
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) {
            continue;
        }
        for (const pollfd& entry : fds) {
            if ((entry.revents & POLLIN) != 0) {
                HandleReadable(entry.fd);
            }
        }
    }
}

// lastArrivalNs_ is reset to now, so quiet is counted from the call and not from an earlier
// arrival. Every handler moves lastArrivalNs_. The loop rechecks at least every 50 ms.
void CTrafficTool::Drain(int64_t quietNs, int64_t maxNs) {
    const int64_t start = NowNs();
    lastArrivalNs_ = start;
    while (NowNs() - start < maxNs && NowNs() - lastArrivalNs_ < quietNs) {
        Pump(NowNs() + 50 * kMs, 0, [](uint64_t) { return false; });
    }
}

void CTrafficTool::HandleReadable(int fd) {
    if (fd == nearSip_.Get()) {
        OnNearSip();
    } else if (fd == farSip_.Get()) {
        OnFarSip();
    }
    for (TrafficPath& path : paths_) {
        if (fd == path.nearSocket.Get()) {
            OnNearProbe(path);
        } else if (fd == path.farSocket.Get()) {
            OnFarProbe(path);
        }
    }
}

// Reads until recv fails, normally with EAGAIN once the socket is empty. Probes stamped for
// another path, or from before phaseFirst, are skipped. In echo mode, when the far side's arrival
// time is known, the round trip is split into legs: sent at 0, far at 0.2 ms and back at 0.5 ms
// gives out 0.2 and in 0.3.
void CTrafficTool::OnNearProbe(TrafficPath& path) {
    uint8_t datagram[2048];
    for (;;) {
        const ssize_t got = recv(path.nearSocket.Get(), datagram, sizeof(datagram), MSG_DONTWAIT);
        if (got < 0) {
            return;
        }
        const int64_t now = NowNs();
        lastArrivalNs_ = now;
        // socat keeps no datagram boundaries over TCP: probes that met in its stream arrive
        // as one datagram. Each is counted; the agent never merges.
        for (size_t at = 0; at + kProbeSize <= static_cast<size_t>(got); at += kProbeSize) {
            ProbeStamp stamp;
            if (!ReadProbe(datagram + at, kProbeSize, stamp) || stamp.path != path.id ||
                stamp.sequence < path.phaseFirst) {
                continue;
            }
            Record(path, stamp.sequence, now - stamp.sentNs);
            const size_t index = stamp.sequence - path.phaseFirst;
            if (mode_ == Mode::kEcho && index < path.farArrivalBySequence.size() &&
                path.farArrivalBySequence[index] >= 0) {
                path.outSamples.Add(path.farArrivalBySequence[index] - stamp.sentNs);
                path.inSamples.Add(now - path.farArrivalBySequence[index]);
            }
        }
    }
}

// Each datagram sets farPeer to its source; for the agent and socat paths this is where later
// far-side probes go. In echo mode the far arrival is recorded and the whole datagram goes back
// unchanged to its sender, whatever it holds. A sequence before phaseFirst wraps past the vector's
// size and is not recorded. In sink mode the probe gives a one-way latency.
void CTrafficTool::OnFarProbe(TrafficPath& path) {
    uint8_t datagram[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = recvfrom(path.farSocket.Get(), datagram, sizeof(datagram), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            return;
        }
        const int64_t now = NowNs();
        lastArrivalNs_ = now;
        path.farPeer = from;
        for (size_t at = 0; at + kProbeSize <= static_cast<size_t>(got); at += kProbeSize) {
            ProbeStamp stamp;
            if (!ReadProbe(datagram + at, kProbeSize, stamp) || stamp.path != path.id) {
                continue;
            }
            if (mode_ == Mode::kEcho) {
                if (stamp.sequence - path.phaseFirst < path.farArrivalBySequence.size()) {
                    path.farArrivalBySequence[stamp.sequence - path.phaseFirst] = now;
                }
            } else if (stamp.sequence >= path.phaseFirst) {
                Record(path, stamp.sequence, now - stamp.sentNs);
            }
        }
        if (mode_ == Mode::kEcho) {
            SendTo(path.farSocket.Get(), datagram, static_cast<size_t>(got), from);
        }
    }
}

// Answers each OPTIONS to its source, as the tunnel's far end. An empty answer from BuildOkAnswer
// sends nothing. At most 8192 bytes of a datagram are read.
void CTrafficTool::OnFarSip() {
    char text[8193];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = recvfrom(farSip_.Get(), text, sizeof(text) - 1, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            return;
        }
        lastArrivalNs_ = NowNs();
        const std::string answer = BuildOkAnswer(std::string(text, static_cast<size_t>(got)));
        if (!answer.empty()) {
            SendTo(farSip_.Get(), answer.data(), answer.size(), from);
        }
    }
}

// Counts an answer only if ReadOkAnswer parses it and its sequence is from this phase. Its round
// trip is now minus the send time it carries.
void CTrafficTool::OnNearSip() {
    char text[8193];
    for (;;) {
        const ssize_t got = recv(nearSip_.Get(), text, sizeof(text) - 1, MSG_DONTWAIT);
        if (got < 0) {
            return;
        }
        const int64_t now = NowNs();
        lastArrivalNs_ = now;
        uint32_t sequence = 0;
        int64_t sentNs = 0;
        if (ReadOkAnswer(std::string(text, static_cast<size_t>(got)), sequence, sentNs) &&
            sequence >= sipFirst_) {
            ++sipAnswered_;
            sipSamples_.Add(now - sentNs);
        }
    }
}

}  // namespace ovix::bench
