#include "agent/core/TunnelSock.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "agent/core/AgentLogText.h"
#include "agent/core/TunnelFrame.h"
#include "agent/core/tests/SocketTestKit.h"

namespace ovix::agent {
namespace {

using namespace testing;

struct ReceivedPacket {
    std::int32_t kind;
    Bytes payload;
};

class RecordingTunnelOwner : public ITunnelOwner {
public:
    void OnPacket(const TunnelPacket& packet) override {
        Bytes payload;
        if (packet.payload) {
            payload.assign(packet.payload.get(), packet.payload.get() + packet.payloadLength);
        }
        packets.Add({packet.kind, std::move(payload)});
    }
    void Log(std::string_view line) override { log.AddLogLine(line); }
    Recorder<ReceivedPacket> packets;
    RecordingLog log;
};

class CTunnelSockTest : public ::testing::Test {
protected:
    bool ConnectToServer() {
        return tunnel.Open() == 0 && tunnel.Connect("127.0.0.1", server.Port()) == 0 &&
               server.Accept();
    }

public:  // the cases use the peers directly
    RecordingTunnelOwner owner;
    TcpServerPeer server;
    CTunnelSock tunnel{&owner};
};

TEST_F(CTunnelSockTest, RefusesFramesBeforeItIsConnected) {
    const Bytes frame = BuildSipFrame("INVITE");
    EXPECT_EQ(tunnel.Enqueue(frame.data(), frame.size()), -1);
    EXPECT_EQ(tunnel.Close(), -1);  // never opened: nothing to close, nothing logged
    EXPECT_FALSE(tunnel.IsConnected());
    EXPECT_TRUE(owner.log.lines.Items().empty());
}

TEST_F(CTunnelSockTest, ConnectFailuresLeaveTheRemotePortAtZero) {
    ASSERT_EQ(tunnel.Open(), 0);
    EXPECT_EQ(tunnel.Connect("", 80), -3);
    EXPECT_EQ(tunnel.RemotePort(), 0);
    // A port nobody listens on: refused.
    const std::uint16_t closedPort = [] {
        TcpServerPeer gone;
        return gone.Port();
    }();
    EXPECT_EQ(tunnel.Connect("127.0.0.1", closedPort), -2);
    EXPECT_EQ(tunnel.RemotePort(), 0);
    tunnel.Close();
    EXPECT_EQ(tunnel.Connect("127.0.0.1", server.Port()), -1);  // no socket
    // A host text longer than 255 characters is cut.
    ASSERT_EQ(tunnel.Open(), 0);
    EXPECT_NE(tunnel.Connect(std::string(300, 'a'), 80), 0);
    EXPECT_EQ(tunnel.Host().size(), CTCPClientSock::kMaxHostLength);
    tunnel.Close();
}

TEST_F(CTunnelSockTest, QueuesFramesUpTo8192BytesAndWritesThemInOrder) {
    ASSERT_TRUE(ConnectToServer());
    EXPECT_TRUE(tunnel.IsConnected());
    EXPECT_EQ(tunnel.RemotePort(), server.Port());
    EXPECT_NE(tunnel.Port(), 0);
    const Bytes largest = Pattern(8192);
    const Bytes tooLarge = Pattern(8193);
    const Bytes small = BuildSipFrame("INVITE");
    EXPECT_EQ(tunnel.Enqueue(tooLarge.data(), tooLarge.size()), -1);
    EXPECT_EQ(tunnel.Enqueue(largest.data(), largest.size()), 0);
    EXPECT_EQ(tunnel.Enqueue(small.data(), small.size()), 0);
    EXPECT_EQ(tunnel.Enqueue(nullptr, 5), -2);
    EXPECT_EQ(server.Read(largest.size() + small.size()), Concat({largest, small}));
    EXPECT_TRUE(server.Quiet(std::chrono::milliseconds(50)));
}

TEST_F(CTunnelSockTest, APartialWriteCompletesFromTheExactByte) {
    // A small send buffer and a server that reads slowly through a small window force
    // the writes to stop part-way through frames.
    TcpServerPeer slowServer(4096);
    tunnel.SetSendBufferBytes(4096);
    ASSERT_EQ(tunnel.Open(), 0);
    ASSERT_EQ(tunnel.Connect("127.0.0.1", slowServer.Port()), 0);
    ASSERT_TRUE(slowServer.Accept());
    Bytes expected;
    for (int i = 0; i < 24; ++i) {
        const Bytes frame =
            Pattern(8192 - static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
        ASSERT_EQ(tunnel.Enqueue(frame.data(), frame.size()), 0);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    Bytes received;
    while (received.size() < expected.size()) {
        const Bytes part =
            slowServer.Read(std::min<std::size_t>(1000, expected.size() - received.size()));
        ASSERT_FALSE(part.empty()) << "stalled after " << received.size() << " bytes";
        received.insert(received.end(), part.begin(), part.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(received == expected);
}

TEST_F(CTunnelSockTest, DispatchesEveryReceivedFrameInOrder) {
    ASSERT_EQ(tunnel.StartDispatch(), 0);
    ASSERT_EQ(tunnel.StartDispatch(), 0);  // already running
    ASSERT_TRUE(ConnectToServer());
    const Bytes stream = Concat(
        {BuildSipFrame("SIP/2.0 200 OK"), Hex("00 04 03 00 00 07"), Hex("00 05 02 1F 40 AA BB")});
    // Written in pieces that split headers, so the poll thread joins them.
    server.Write(Bytes(stream.begin(), stream.begin() + 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    server.Write(Bytes(stream.begin() + 3, stream.begin() + 22));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    server.Write(Bytes(stream.begin() + 22, stream.end()));
    ASSERT_TRUE(owner.packets.WaitForCount(3));
    const auto packets = owner.packets.Items();
    EXPECT_EQ(packets[0].kind, kPacketSip);
    EXPECT_EQ(packets[0].payload, Ascii("SIP/2.0 200 OK"));
    EXPECT_EQ(packets[1].kind, kPacketControl);
    EXPECT_EQ(packets[1].payload, Hex("07"));
    EXPECT_EQ(packets[2].kind, kPacketRtp);
    EXPECT_EQ(packets[2].payload, Hex("AA BB"));
    tunnel.StopDispatch();
    EXPECT_FALSE(tunnel.DispatchRunning());
}

TEST_F(CTunnelSockTest, AServerThatClosesIsLoggedOnceAndQueuedFramesAreDropped) {
    ASSERT_TRUE(ConnectToServer());
    server.CloseConnection();
    ASSERT_TRUE(owner.log.WaitForLine(logtext::kTunnelBroken));
    for (int i = 0; i < 200 && tunnel.IsConnected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(tunnel.IsConnected());
    EXPECT_EQ(tunnel.RemotePort(), 0);
    EXPECT_EQ(tunnel.QueuedCount(), 0u);
    const Bytes frame = BuildSipFrame("INVITE");
    EXPECT_EQ(tunnel.Enqueue(frame.data(), frame.size()), -1);
    // Reconnects on the same object; the close that follows logs nothing more.
    ASSERT_TRUE(ConnectToServer());
    EXPECT_EQ(tunnel.Enqueue(frame.data(), frame.size()), 0);
    EXPECT_EQ(server.ReadFrame(), frame);
    tunnel.Close();
    EXPECT_FALSE(tunnel.IsConnected());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(owner.log.Count(logtext::kTunnelBroken), 1u);
    EXPECT_EQ(owner.log.lines.Items().size(), 1u);
}

// A server that hangs up right after the accept: the hang-up can reach the poll thread
// while Connect is still starting the SendThread. Whichever comes first, the tunnel must
// end disconnected, or the relay would never connect again.
TEST_F(CTunnelSockTest, AServerThatHangsUpAtOnceLeavesItDisconnected) {
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(tunnel.Open(), 0);
        std::thread hangUp([this] {
            if (server.Accept()) {
                server.CloseConnection();
            }
        });
        const int connected = tunnel.Connect("127.0.0.1", server.Port());
        hangUp.join();
        if (connected == 0) {
            for (int i = 0; i < 200 && tunnel.IsConnected(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_FALSE(tunnel.IsConnected()) << "round " << round;
        tunnel.Close();
    }
}

TEST_F(CTunnelSockTest, AFrameCutOffByABreakIsNotJoinedWithTheNextConnection) {
    ASSERT_EQ(tunnel.StartDispatch(), 0);
    ASSERT_TRUE(ConnectToServer());
    server.Write(Hex("00 10 01 13 C4 41 42"));  // 14 payload bytes promised, 2 sent
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.CloseConnection();
    ASSERT_TRUE(owner.log.WaitForLine(logtext::kTunnelBroken));
    for (int i = 0; i < 200 && tunnel.IsConnected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tunnel.Close();
    ASSERT_TRUE(ConnectToServer());
    server.Write(BuildSipFrame("fresh"));
    ASSERT_TRUE(owner.packets.WaitForCount(1));
    EXPECT_EQ(owner.packets.Items()[0].payload, Ascii("fresh"));
}

// The relay stops the DispatchThread before it closes the connection, so a frame can be
// cut in between; it belongs to the stopped relay and must not reach the next one.
TEST_F(CTunnelSockTest, ARestartedDispatchDropsPacketsCutWhileItWasStopped) {
    ASSERT_EQ(tunnel.StartDispatch(), 0);
    ASSERT_TRUE(ConnectToServer());
    tunnel.StopDispatch();
    ASSERT_TRUE(server.Write(BuildSipFrame("stale")));
    // Wait until the poll thread has read (and so cut) the frame.
    int waiting = 1;
    for (int i = 0; i < 200 && waiting != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(::ioctl(tunnel.Socket(), FIONREAD, &waiting), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tunnel.Close();
    ASSERT_EQ(tunnel.StartDispatch(), 0);
    ASSERT_TRUE(ConnectToServer());
    ASSERT_TRUE(server.Write(BuildSipFrame("fresh")));
    ASSERT_TRUE(owner.packets.WaitForCount(1));
    EXPECT_EQ(owner.packets.Items()[0].payload, Ascii("fresh"));
    tunnel.StopDispatch();
}

TEST_F(CTunnelSockTest, StopsPromptlyWhileTheServerDoesNotRead) {
    TcpServerPeer stuckServer(4096);
    tunnel.SetSendBufferBytes(4096);
    ASSERT_EQ(tunnel.Open(), 0);
    ASSERT_EQ(tunnel.Connect("127.0.0.1", stuckServer.Port()), 0);
    ASSERT_TRUE(stuckServer.Accept());
    const Bytes frame = Pattern(8192);
    for (int i = 0; i < 64; ++i) {
        tunnel.Enqueue(frame.data(), frame.size());
    }
    EXPECT_EQ(tunnel.Close(), 0);
    EXPECT_FALSE(tunnel.SendRunning());
    EXPECT_EQ(tunnel.QueuedCount(), 0u);
}

TEST_F(CTunnelSockTest, TheSendQueueIsBoundedWhileTheServerDoesNotRead) {
    TcpServerPeer stuckServer(4096);
    tunnel.SetSendBufferBytes(4096);
    ASSERT_EQ(tunnel.Open(), 0);
    ASSERT_EQ(tunnel.Connect("127.0.0.1", stuckServer.Port()), 0);
    ASSERT_TRUE(stuckServer.Accept());
    const Bytes frame = Pattern(8192);
    int refused = 0;
    for (std::size_t i = 0; i < CTunnelSock::kMaxQueuedBytes / frame.size() + 100; ++i) {
        const int queued = tunnel.Enqueue(frame.data(), frame.size());
        ASSERT_TRUE(queued == 0 || queued == -4) << queued;
        refused += queued == -4;
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(tunnel.QueuedBytes(), CTunnelSock::kMaxQueuedBytes);
    // Tiny frames are charged their own bytes and the entry, not a whole frame's room.
    const std::size_t before = tunnel.QueuedBytes();
    const Bytes tiny = Hex("00 04 02 12 34 00");
    if (tunnel.Enqueue(tiny.data(), tiny.size()) == 0) {
        EXPECT_EQ(tunnel.QueuedBytes(), before + tiny.size() + CTunnelSock::kQueueEntryCost);
    }
    EXPECT_EQ(tunnel.Close(), 0);
}

// Short delivery bounds, so the cases take seconds instead of the real quarter minute.
constexpr platform::TcpLiveness kShortLiveness{1000, 1, 1, 2};
constexpr int kShortStallMs = 1000;

// A server that takes the connection and stops reading: once the buffers are full and no
// byte has moved for the bound, the connection is given up (one broken line); the SIP that
// waited travels on the next connection, the RTP that waited is stale and dropped.
TEST_F(CTunnelSockTest, AServerThatStopsReadingIsGivenUpAndWaitingSipTakesTheNextConnection) {
    TcpServerPeer stuckServer(4096);
    tunnel.SetSendBufferBytes(4096);
    tunnel.SetDeliveryBounds(kShortLiveness, kShortStallMs);
    ASSERT_EQ(tunnel.Open(), 0);
    ASSERT_EQ(tunnel.Connect("127.0.0.1", stuckServer.Port()), 0);
    ASSERT_TRUE(stuckServer.Accept());
    const Bytes media = BuildRtpFrame(Pattern(4000).data(), 4000, 0x1234);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(tunnel.Enqueue(media.data(), media.size()), 0);
    }
    const Bytes late = BuildSipFrame("REGISTER sip:late SIP/2.0\r\n\r\n");
    ASSERT_EQ(tunnel.Enqueue(late.data(), late.size()), 0);
    ASSERT_TRUE(owner.log.WaitForLine(logtext::kTunnelBroken, std::chrono::seconds(15)));
    EXPECT_FALSE(tunnel.IsConnected());
    EXPECT_EQ(tunnel.Enqueue(late.data(), late.size()), -1);
    EXPECT_EQ(tunnel.QueuedCount(), 1u);  // the SIP frame, nothing else

    // A failed attempt in between keeps it too.
    ASSERT_EQ(tunnel.Open(), 0);
    const std::uint16_t closedPort = [] {
        TcpServerPeer gone;
        return gone.Port();
    }();
    ASSERT_EQ(tunnel.Connect("127.0.0.1", closedPort), -2);
    tunnel.CloseAttempt();
    EXPECT_EQ(tunnel.QueuedCount(), 1u);
    ASSERT_EQ(tunnel.Open(), 0);
    ASSERT_EQ(tunnel.Connect("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(server.ReadFrame(), late);
    EXPECT_TRUE(server.Quiet(std::chrono::milliseconds(100)));
    EXPECT_EQ(owner.log.lines.Items().size(), 1u);
    tunnel.Close();
}

// A server that is only quiet, past the keep-alive's start and the delivery bound, keeps
// its connection: the probes are answered by its system.
TEST_F(CTunnelSockTest, AQuietServerKeepsItsConnection) {
    tunnel.SetDeliveryBounds(kShortLiveness, kShortStallMs);
    ASSERT_TRUE(ConnectToServer());
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    EXPECT_TRUE(tunnel.IsConnected());
    const Bytes frame = BuildSipFrame("OPTIONS still");
    ASSERT_EQ(tunnel.Enqueue(frame.data(), frame.size()), 0);
    EXPECT_EQ(server.ReadFrame(), frame);
    EXPECT_TRUE(owner.log.lines.Items().empty());
    tunnel.Close();
}

// Idle, every worker sleeps until it is given work or told to stop: the poll thread on
// its socket, the SendThread on its queue, the DispatchThread on the ready list.
TEST_F(CTunnelSockTest, IdleWorkersWakeForWorkAndStopPollAloneEndsThePollThread) {
    ASSERT_EQ(tunnel.StartDispatch(), 0);
    ASSERT_TRUE(ConnectToServer());
    // Idle past the poll thread's safety time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(CClientSock::kPollTimeoutMs + 100));
    server.Write(BuildSipFrame("SIP/2.0 200 OK"));
    ASSERT_TRUE(owner.packets.WaitForCount(1));
    EXPECT_EQ(owner.packets.Items()[0].payload, Ascii("SIP/2.0 200 OK"));
    const Bytes frame = BuildSipFrame("INVITE");
    ASSERT_EQ(tunnel.Enqueue(frame.data(), frame.size()), 0);
    EXPECT_EQ(server.ReadFrame(), frame);

    // StopPoll alone, with the connection open: the waiting poll thread ends at once.
    // Generous bound: a thread left to its safety time-out takes a whole kPollTimeoutMs.
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(tunnel.StopPoll(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping,
              std::chrono::milliseconds(CClientSock::kPollTimeoutMs / 2));
    EXPECT_FALSE(tunnel.PollRunning());
    EXPECT_TRUE(tunnel.IsConnected());

    EXPECT_EQ(tunnel.Close(), 0);
    EXPECT_FALSE(tunnel.SendRunning());
    tunnel.StopDispatch();
    EXPECT_FALSE(tunnel.DispatchRunning());
    EXPECT_TRUE(owner.log.lines.Items().empty());  // a deliberate close is not logged
}

// The relay's stop and disconnect run on the window's thread while the SIP worker may be
// connecting: both must end the connect at once, whether it waits for the server or for
// the name lookup, and leave the tunnel ready for the next attempt.
TEST_F(CTunnelSockTest, CloseAndRefuseEndAPendingConnectAtOnce) {
    FullBacklogServer silent;
    ASSERT_TRUE(silent.Full()) << "could not fill the listener's backlog";
    HeldResolver resolver;
    struct Case {
        const char* name;
        std::string host;  // a name waits in the lookup, a dotted address in the connect
        bool refuse;       // RefuseConnects(true) first, as the relay's stop does
    } cases[] = {
        {"connect, Close", "127.0.0.1", false},
        {"connect, RefuseConnects", "127.0.0.1", true},
        {"lookup, Close", "tunnel.example", false},
        {"lookup, RefuseConnects", "tunnel.example", true},
    };
    int lookups = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(tunnel.Open(), 0);
        int result = 0;
        std::thread connecting([&] { result = tunnel.Connect(c.host, silent.Port()); });
        if (c.host == "127.0.0.1") {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // SYN sent, unanswered
        } else {
            ASSERT_TRUE(resolver.WaitForLookups(++lookups));
        }
        const auto took = TimeOf([&] {
            if (c.refuse) {
                tunnel.RefuseConnects(true);
            }
            tunnel.Close();
        });
        connecting.join();
        // Before the change a stop waited for the 5 s connect time-out.
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        EXPECT_EQ(result, -2);
        EXPECT_FALSE(tunnel.IsConnected());
        EXPECT_EQ(tunnel.RemotePort(), 0);
        if (c.refuse) {
            ASSERT_EQ(tunnel.Open(), 0);
            EXPECT_EQ(tunnel.Connect("127.0.0.1", server.Port()), -2);  // refused at once
            tunnel.Close();
            tunnel.RefuseConnects(false);
        }
    }
    // The next connect works, also through a lookup that answers.
    resolver.Answer("127.0.0.1");
    ASSERT_EQ(tunnel.Open(), 0);
    ASSERT_EQ(tunnel.Connect("tunnel.example", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    const Bytes frame = BuildSipFrame("INVITE");
    ASSERT_EQ(tunnel.Enqueue(frame.data(), frame.size()), 0);
    EXPECT_EQ(server.ReadFrame(), frame);
    EXPECT_TRUE(owner.log.lines.Items().empty());
}

// Resident size of this process.
std::size_t ResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0;
    unsigned long resident = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeansSomething = false;  // the sanitizer keeps freed memory
#else
constexpr bool kResidentSizeMeansSomething = true;
#endif

// An owner that holds the DispatchThread on its first packet until the test lets go,
// so the ready list fills as it does when the softphone side cannot keep up.
class GatedTunnelOwner : public ITunnelOwner {
public:
    void OnPacket(const TunnelPacket&) override {
        std::unique_lock<std::mutex> hold(lock_);
        open_.wait(hold, [this] { return opened_; });
    }
    void Log(std::string_view) override {}
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        opened_ = true;
        open_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable open_;
    bool opened_ = false;
};

TEST(CTunnelSockFloodTest, AFloodOfLargeFramesStaysWithinTheReadyBoundAndMemoryGoesBack) {
    GatedTunnelOwner owner;
    TcpServerPeer server;
    CTunnelSock tunnel(&owner);
    ASSERT_EQ(tunnel.StartDispatch(), 0);
    ASSERT_EQ(tunnel.Open(), 0);
    ASSERT_EQ(tunnel.Connect("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    // The largest frames the format allows, of a known and of an unknown type.
    Bytes flood;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t type = i % 2 ? 2 : 9;
        const Bytes frame = Concat({Bytes{0xFF, 0xFF, type, 0, 0}, Pattern(65532, i)});
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    const std::size_t before = ResidentBytes();
    std::size_t peak = before;
    std::size_t peakReady = 0;
    std::atomic<bool> flooding{true};
    std::size_t written = 0;
    std::thread writer([&] {
        // About a second of flood, at whatever rate the agent reads.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
        while (std::chrono::steady_clock::now() < end) {
            std::size_t at = 0;
            while (at < flood.size()) {
                if (platform::WaitForSocket(server.Connection(), POLLOUT, 1000, nullptr) !=
                    platform::SocketWait::kReady) {
                    flooding = false;
                    return;
                }
                const long sent = ::send(server.Connection(), flood.data() + at, flood.size() - at,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    at += static_cast<std::size_t>(sent);
                    written += static_cast<std::size_t>(sent);
                }
            }
        }
        flooding = false;
    });
    while (flooding) {
        peak = std::max(peak, ResidentBytes());
        peakReady = std::max(peakReady, tunnel.ReadyBytesForTesting());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writer.join();
    ASSERT_GT(written, 4 * CFrameAssembler::kMaxReadyBytes) << "the flood was too small";
    EXPECT_LE(peakReady, CFrameAssembler::kMaxReadyBytes);
    if (kResidentSizeMeansSomething) {
        // Before the change the list held up to 4096 such frames (268 MB).
        constexpr std::size_t kMargin = std::size_t{24} << 20;
        EXPECT_LT(peak - before, CFrameAssembler::kMaxReadyBytes + kMargin)
            << "peak " << (peak >> 20) << " MB, before " << (before >> 20) << " MB";
    }
    // The flood is over: once the softphone side catches up, the memory goes back.
    owner.Open();
    for (int i = 0; i < 400 && tunnel.ReadyBytesForTesting() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(tunnel.ReadyBytesForTesting(), 0u);
    if (kResidentSizeMeansSomething) {
        EXPECT_LT(ResidentBytes(), before + (std::size_t{8} << 20))
            << "after " << (ResidentBytes() >> 20) << " MB, before " << (before >> 20) << " MB";
    }
    tunnel.Close();
    tunnel.StopDispatch();
}

// A bare client whose poll thread only notices the end of the connection.
class BareTcpClient final : public CTCPClientSock {
public:
    ~BareTcpClient() override { Close(); }

protected:
    int OnReceive(long, const std::uint8_t*) override { return 0; }
};

TEST(CTcpClientSendTest, WritingToAClosedConnectionFailsWithoutSigpipe) {
    TcpServerPeer server;
    BareTcpClient client;
    ASSERT_EQ(client.Open(), 0);
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
    ASSERT_TRUE(server.Accept());
    server.CloseConnection();
    const Bytes bytes = Pattern(100);
    long result = 0;
    // The first write may still be accepted; the connection's reset then makes the
    // next one fail. Without MSG_NOSIGNAL that failure would end this process.
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = client.Send(bytes.data(), static_cast<long>(bytes.size()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(client.Send(nullptr, 5, 0), -2);
    EXPECT_EQ(client.Send(bytes.data(), 0, 0), -2);
    client.Close();
    EXPECT_EQ(client.Send(bytes.data(), 1, 0), -1);
}

}  // namespace
}  // namespace ovix::agent
