/*
 * Tests that CFrameAssembler cuts a byte stream of length-prefixed frames into the same packets
 * however the stream is split into chunks. Each frame is a two-byte big-endian Length, a type
 * byte, two Port bytes and Length-3 payload bytes, so it spans Length+2 bytes. Results are checked
 * against fixed expectations and against the plain ReferenceAssembler model. FeedChunks is the
 * shared path: feed every chunk, drain the ready list, read what is still held. Later tests cover
 * the bounds on the ready list, waiting readers, pointer stability and the direct-handler path.
 */
#include "agent/core/FrameAssembler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "agent/core/TunnelFrame.h"
#include "agent/core/tests/ReferenceAssembler.h"
#include "agent/core/tests/TestBytes.h"

namespace ovix::agent {
namespace {

using testing::Ascii;
using testing::Bytes;
using testing::Concat;
using testing::DrainReady;
using testing::Hex;
using testing::NetworkOrderPort;
using testing::Pattern;
using testing::ReferenceAssembler;
using testing::SimplePacket;

// An empty payload is what a frame with Length 3 or less gives.
SimplePacket Packet(std::int32_t kind, Bytes payload = {}) {
    return {kind, std::move(payload)};
}

// The packets drained in arrival order, and the bytes still held as the start of an unfinished
// frame.
struct Fed {
    std::vector<SimplePacket> packets;
    std::size_t pending = 0;
};

// No handler is passed, so every packet lands in the ready list and can be drained afterwards;
// zeroTerminated turns false if any payload lacks the zero byte after it.
Fed FeedChunks(const std::vector<Bytes>& chunks) {
    CFrameAssembler assembler;
    bool zeroTerminated = true;
    for (const Bytes& chunk : chunks) {
        assembler.Feed(chunk.data(), chunk.size());
    }
    // Braced initialisation runs left to right, so the drain happens before PendingSize is read.
    Fed fed{DrainReady(assembler, &zeroTerminated), assembler.PendingSize()};
    EXPECT_TRUE(zeroTerminated);
    return fed;
}

// pending is the number of bytes expected to stay held after the last chunk.
struct CutCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<SimplePacket> expected;
    std::size_t pending;
};

TEST(CFrameAssemblerTest, CutsStreamsAsDocumented) {
    const Bytes sip = BuildSipFrame("INVITE");
    // Length 6 covers type 02, Port 1F 40 and three payload bytes, so the frame is 8 bytes long.
    const Bytes rtp = Hex("00 06 02 1F 40 01 02 03");
    // A Length below 3 still gives a packet of the type in the third byte, then cutting resumes
    // Length+2 bytes on. In 00 01 03 00 04 01 13 C4 41, Length 1 gives an empty control packet and
    // a SIP frame starts at offset 3. In the kept-header case, byte 02 gives the RTP packet, and
    // the 8 bytes from offset 2 wait because 02 00 reads as Length 512.
    const CutCase cases[] = {
        {"two frames in one chunk",
         {Concat({sip, rtp})},
         {Packet(kPacketSip, Ascii("INVITE")), Packet(kPacketRtp, Hex("01 02 03"))},
         0},
        {"frame over three chunks",
         {Bytes(sip.begin(), sip.begin() + 2), Bytes(sip.begin() + 2, sip.begin() + 7),
          Bytes(sip.begin() + 7, sip.end())},
         {Packet(kPacketSip, Ascii("INVITE"))},
         0},
        {"chunk ends one byte into the next header",
         {Concat({sip, Hex("00")}), Bytes(rtp.begin() + 1, rtp.end())},
         {Packet(kPacketSip, Ascii("INVITE")), Packet(kPacketRtp, Hex("01 02 03"))},
         0},
        {"chunk ends four bytes into the next header",
         {Concat({sip, Hex("00 06 02 1F")}), Hex("40 01 02 03")},
         {Packet(kPacketSip, Ascii("INVITE")), Packet(kPacketRtp, Hex("01 02 03"))},
         0},
        {"address request", {Hex("00 04 03 00 00 07")}, {Packet(kPacketControl, Hex("07"))}, 0},
        {"header alone with Length 3", {Hex("00 03 03 00 00")}, {Packet(kPacketControl)}, 0},
        {"header alone with Length 4 waits", {Hex("00 04 03 00 00")}, {}, 5},
        {"header with Length 4, then its byte",
         {Hex("00 04 03 00 00"), Hex("07")},
         {Packet(kPacketControl, Hex("07"))},
         0},
        {"start of a header is kept", {Hex("00 04 03")}, {}, 3},
        {"Length 0 resumes at offset 2 (its type 0 is passed over)",
         {Hex("00 00 00 04 02 00 00 EE")},
         {Packet(kPacketRtp, Hex("EE"))},
         0},
        {"Length 1 resumes at offset 3",
         {Hex("00 01 03 00 04 01 13 C4 41")},
         {Packet(kPacketControl), Packet(kPacketSip, Hex("41"))},
         0},
        {"Length 2 resumes at offset 4",
         {Hex("00 02 01 07 00 03 02 00 00")},
         {Packet(kPacketSip), Packet(kPacketRtp)},
         0},
        {"malformed Length in a run of exactly 5 bytes is consumed whole",
         {Hex("00 01 01 00 00")},
         {Packet(kPacketSip)},
         0},
        {"Length 0 in a kept header, resumed with the next chunk",
         {Hex("00 00 02 00"), Hex("05 01 00 00 41 42")},
         // run 00 00 02 00 05 01 00 00 41 42: Length 0 at 0, then 02 00 ... at offset 2
         {Packet(kPacketRtp)},
         8},
        {"type 0 is passed over", {Hex("00 04 00 00 00 AA")}, {}, 0},
        {"type 4 is passed over, the next frame is cut",
         {Concat({Hex("00 04 04 00 00 AA"), sip})},
         {Packet(kPacketSip, Ascii("INVITE"))},
         0},
        {"type 9 header alone is passed over", {Hex("00 03 09 00 00")}, {}, 0},
        {"empty chunk changes nothing",
         {Hex("00 04"), Bytes{}, Hex("03 00 00 07")},
         {Packet(kPacketControl, Hex("07"))},
         0},
    };
    for (const CutCase& c : cases) {
        // Names the failing case in each assertion message.
        SCOPED_TRACE(c.name);
        const Fed fed = FeedChunks(c.chunks);
        EXPECT_EQ(fed.packets, c.expected);
        EXPECT_EQ(fed.pending, c.pending);
        // The plain join-everything model agrees on every case.
        ReferenceAssembler reference;
        for (const Bytes& chunk : c.chunks) {
            reference.Feed(chunk.data(), chunk.size());
        }
        EXPECT_EQ(reference.packets, c.expected);
        EXPECT_EQ(reference.PendingSize(), c.pending);
    }
}

TEST(CFrameAssemblerTest, NoPacketBeforeTheLastByteOfAFrame) {
    const Bytes frame = BuildSipFrame("REGISTER sip:example SIP/2.0");
    CFrameAssembler assembler;
    // Stopping one byte short means every earlier prefix, even one holding the whole header, is
    // still an unfinished frame.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        assembler.Feed(&frame[i], 1);
        ASSERT_EQ(assembler.ReadyCount(), 0u) << "after byte " << i;
    }
    assembler.Feed(&frame.back(), 1);
    ASSERT_EQ(assembler.ReadyCount(), 1u);
    EXPECT_EQ(assembler.Front()->Text(), "REGISTER sip:example SIP/2.0");
    // BuildSipFrame's frames carry kSipFramePort, and the assembler keeps it.
    EXPECT_EQ(assembler.Front()->port, kSipFramePort);
    EXPECT_EQ(assembler.PendingSize(), 0u);
}

TEST(CFrameAssemblerTest, KeepsThePortFieldOfFramesSplitAcrossChunks) {
    // RTP from source port 8000 (0x1F40), its header split between the two Port bytes; then
    // a payload-less frame.
    const std::uint16_t source = NetworkOrderPort(8000);
    const Bytes rtp = BuildRtpFrame(Pattern(12).data(), 12, source);
    const Bytes empty = {0x00, 0x03, 0x02, 0xAB, 0xCD};
    CFrameAssembler assembler;
    // The first chunk is 00 0F 02 1F (12 payload bytes give Length 15), so the second Port byte 40
    // arrives in the next chunk.
    assembler.Feed(rtp.data(), 4);
    assembler.Feed(rtp.data() + 4, rtp.size() - 4);
    assembler.Feed(empty.data(), empty.size());
    ASSERT_EQ(assembler.ReadyCount(), 2u);
    EXPECT_EQ(assembler.Front()->port, 8000);
    assembler.PopFront();
    // Length 3 with Port AB CD gives a packet with no payload that still carries its port.
    EXPECT_EQ(assembler.Front()->port, 0xABCD);
}

// A well-formed stream of frames of many sizes, with every kind; frames of unknown
// types give no packet.
Bytes MultiFrameStream(std::vector<SimplePacket>* expected) {
    // Frames are appended back to back; expected gets only the packets of known types, in stream
    // order.
    Bytes stream;
    auto add = [&](const Bytes& frame, SimplePacket packet) {
        stream.insert(stream.end(), frame.begin(), frame.end());
        if (packet.kind != kPacketOther) {
            expected->push_back(std::move(packet));
        }
    };
    const Bytes big = Pattern(4096, 3);
    add(BuildSipFrame("INVITE sip:a@b SIP/2.0\r\n\r\n"),
        Packet(kPacketSip, Ascii("INVITE sip:a@b SIP/2.0\r\n\r\n")));
    add(BuildRtpFrame(big.data(), big.size(), NetworkOrderPort(8000)), Packet(kPacketRtp, big));
    add(Hex("00 04 03 00 00 06"), Packet(kPacketControl, Hex("06")));
    add(Hex("00 03 09 00 00"), Packet(kPacketOther));
    // 0F A3 is Length 4003: type 04 with 4000 payload bytes, a large frame that must be skipped
    // whole.
    add(Concat({Hex("0F A3 04 00 00"), Pattern(4000, 5)}), Packet(kPacketOther));
    // The literal is split because hex digits 1, 2 and 7 would otherwise extend the \x07 escape.
    add(BuildAddressReply(7, "127.0.0.1", 5060), Packet(kPacketControl, Ascii("\x07"
                                                                              "127.0.0.1:5060")));
    // Payloads of 1 to 6 bytes give tiny frames of Length 4 to 9, so many frame boundaries fall
    // close together.
    for (std::uint8_t i = 1; i <= 6; ++i) {
        const Bytes small = Pattern(i, i);
        add(BuildRtpFrame(small.data(), small.size(), 0), Packet(kPacketRtp, small));
    }
    return stream;
}

TEST(CFrameAssemblerTest, EveryTwoWaySplitGivesTheUnsplitResult) {
    std::vector<SimplePacket> expected;
    const Bytes stream = MultiFrameStream(&expected);
    // The unsplit result is asserted first, so every split below is compared against a known-good
    // list.
    ASSERT_EQ(FeedChunks({stream}).packets, expected);
    // Each cut from the first byte to the last lands once in every header and payload position.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        const Fed fed = FeedChunks({Bytes(stream.begin(), stream.begin() + cut),
                                    Bytes(stream.begin() + cut, stream.end())});
        ASSERT_EQ(fed.packets, expected) << "split at " << cut;
        ASSERT_EQ(fed.pending, 0u);
    }
}

TEST(CFrameAssemblerTest, RandomChunkingsGiveTheUnsplitResult) {
    std::vector<SimplePacket> expected;
    const Bytes stream = MultiFrameStream(&expected);
    // A fixed seed makes every round repeat exactly on every run.
    std::mt19937 random(20261211);
    for (int round = 0; round < 300; ++round) {
        std::vector<Bytes> chunks;
        std::size_t at = 0;
        // Odd rounds use chunks of up to 12 bytes, so most headers are split; even rounds use up
        // to 3000, so one chunk holds several frames and the 4096-byte payload is split.
        const std::size_t maxChunk = round % 2 ? 12 : 3000;
        while (at < stream.size()) {
            const std::size_t n =
                std::min(stream.size() - at, std::size_t{1} + random() % maxChunk);
            chunks.emplace_back(stream.begin() + at, stream.begin() + at + n);
            at += n;
        }
        const Fed fed = FeedChunks(chunks);
        ASSERT_EQ(fed.packets, expected) << "round " << round;
        ASSERT_EQ(fed.pending, 0u);
    }
}

TEST(CFrameAssemblerTest, EveryTruncationKeepsExactlyTheUnfinishedFrame) {
    std::vector<SimplePacket> expected;
    const Bytes stream = MultiFrameStream(&expected);
    // Frame boundaries, to know which frames a prefix holds whole, and how many of
    // those give a packet.
    std::vector<std::size_t> ends;
    std::vector<std::size_t> packetsUpTo;
    for (std::size_t at = 0; at < stream.size();) {
        const bool known = PacketKindFromFrameType(stream[at + 2]) != kPacketOther;
        // Advances by Length+2, for example by 17 bytes over an RTP frame with 12 payload bytes.
        at += ((std::size_t{stream[at]} << 8) | stream[at + 1]) + 2;
        ends.push_back(at);
        packetsUpTo.push_back((packetsUpTo.empty() ? 0 : packetsUpTo.back()) + (known ? 1 : 0));
    }
    for (std::size_t size = 0; size <= stream.size(); ++size) {
        std::size_t whole = 0;
        // Counts the frames that end within the prefix of length size.
        while (whole < ends.size() && ends[whole] <= size) {
            ++whole;
        }
        const std::size_t consumed = whole ? ends[whole - 1] : 0;
        CFrameAssembler assembler;
        assembler.Feed(stream.data(), size);
        ASSERT_EQ(assembler.ReadyCount(), whole ? packetsUpTo[whole - 1] : 0) << "prefix " << size;
        // Only the unfinished frame's bytes may remain held; with size one byte short of the first
        // frame's end, whole is 0 and all size bytes are held.
        ASSERT_EQ(assembler.PendingSize(), size - consumed) << "prefix " << size;
        // The rest of the stream completes it.
        assembler.Feed(stream.data() + size, stream.size() - size);
        ASSERT_EQ(DrainReady(assembler, nullptr), expected) << "prefix " << size;
    }
}

TEST(CFrameAssemblerTest, AgreesWithThePlainModelOnArbitraryBytes) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        Bytes stream(1 + random() % 300);
        for (auto& b : stream) {
            // Mostly small Length bytes, so malformed and short frames are common.
            b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 8);
        }
        CFrameAssembler assembler;
        ReferenceAssembler reference;
        for (std::size_t at = 0; at < stream.size();) {
            // Chunks of 1 to 9 bytes split most headers.
            const std::size_t n = std::min(stream.size() - at, std::size_t{1} + random() % 9);
            assembler.Feed(stream.data() + at, n);
            reference.Feed(stream.data() + at, n);
            at += n;
        }
        bool zeroTerminated = true;
        ASSERT_EQ(DrainReady(assembler, &zeroTerminated), reference.packets) << "round " << round;
        ASSERT_EQ(assembler.PendingSize(), reference.PendingSize());
        ASSERT_TRUE(zeroTerminated);
    }
}

TEST(CFrameAssemblerTest, ClearingEmptiesBothLists) {
    CFrameAssembler assembler;
    const Bytes bytes = Hex("00 04 03 00 00 07 00 09 01");
    // The stream is a control frame with payload 07, then 00 09 01, three bytes of a frame that is
    // not yet complete.
    assembler.Feed(bytes.data(), bytes.size());
    // A null pointer with a nonzero length changes neither list, as the two checks that follow
    // show.
    assembler.Feed(nullptr, 5);
    EXPECT_EQ(assembler.ReadyCount(), 1u);
    EXPECT_EQ(assembler.PendingSize(), 3u);
    assembler.ClearReady();
    assembler.ClearPending();
    EXPECT_EQ(assembler.ReadyCount(), 0u);
    EXPECT_EQ(assembler.Front(), nullptr);
    EXPECT_EQ(assembler.PendingSize(), 0u);
    assembler.PopFront();  // harmless on an empty list
    // After ClearPending this frame is cut from its own start rather than appended to the three
    // bytes that were dropped.
    const Bytes next = Hex("00 03 02 00 00");
    assembler.Feed(next.data(), next.size());
    EXPECT_EQ(DrainReady(assembler, nullptr), std::vector<SimplePacket>{Packet(kPacketRtp)});
}

TEST(CFrameAssemblerTest, TheReadyListIsBoundedAndCountsWhatItDrops) {
    CFrameAssembler assembler;
    // Each copy is a five-byte RTP frame with no payload, so a packet takes a slot but almost no
    // bytes.
    const Bytes frame = Hex("00 03 02 00 00");
    Bytes stream;
    for (std::size_t i = 0; i < CFrameAssembler::kMaxReadyPackets + 10; ++i) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    assembler.Feed(stream.data(), stream.size());
    EXPECT_EQ(assembler.ReadyCount(), CFrameAssembler::kMaxReadyPackets);
    EXPECT_EQ(assembler.DroppedCount(), 10u);
    // Frames dropped for lack of room are still consumed, so nothing stays held.
    EXPECT_EQ(assembler.PendingSize(), 0u);
    // Popping frees one slot: of the two frames fed next, the first is kept and the second
    // dropped, which makes 11.
    assembler.PopFront();  // room for one more
    assembler.Feed(frame.data(), frame.size());
    assembler.Feed(frame.data(), frame.size());
    EXPECT_EQ(assembler.ReadyCount(), CFrameAssembler::kMaxReadyPackets);
    EXPECT_EQ(assembler.DroppedCount(), 11u);
}

TEST(CFrameAssemblerTest, TheReadyListIsBoundedByBytesAndUnknownTypesTakeNone) {
    CFrameAssembler assembler;
    // The largest frames the format allows: 65532 payload bytes each.
    const Bytes largest = Concat({Hex("FF FF 02 00 00"), Pattern(65532, 1)});
    const Bytes unknown = Concat({Hex("FF FF 07 00 00"), Pattern(65532, 2)});
    // Each kept packet counts 65533 ready bytes, its 65532 payload bytes plus one, as the
    // ReadyBytes check below shows.
    const std::size_t fit = CFrameAssembler::kMaxReadyBytes / 65533;
    for (std::size_t i = 0; i < fit + 20; ++i) {
        assembler.Feed(unknown.data(), unknown.size());
        assembler.Feed(largest.data(), largest.size());
        ASSERT_LE(assembler.ReadyBytes(), CFrameAssembler::kMaxReadyBytes);
    }
    EXPECT_EQ(assembler.ReadyCount(), fit);
    EXPECT_EQ(assembler.ReadyBytes(), fit * 65533);
    EXPECT_EQ(assembler.DroppedCount(), 20u);
    // Every unknown-type frame is counted, even after the list is full, yet adds no ready bytes.
    EXPECT_EQ(assembler.UnknownTypeCount(), fit + 20);
    // The oldest stay, in order; taking one out makes room for exactly one more.
    EXPECT_EQ(assembler.Front()->payload[0], Pattern(65532, 1)[0]);
    assembler.PopFront();
    assembler.Feed(largest.data(), largest.size());
    assembler.Feed(largest.data(), largest.size());
    EXPECT_EQ(assembler.ReadyCount(), fit);
    EXPECT_EQ(assembler.DroppedCount(), 21u);
    // Small packets still fit beside them until the bytes run out.
    const Bytes small = Hex("00 04 03 00 00 07");
    assembler.Feed(small.data(), small.size());
    EXPECT_EQ(assembler.ReadyCount(), fit + 1);
    while (assembler.Front() != nullptr) {
        assembler.PopFront();
    }
    // Popping everything returns ReadyBytes to 0, so each PopFront subtracts exactly what was
    // added.
    EXPECT_EQ(assembler.ReadyBytes(), 0u);
}

TEST(CFrameAssemblerTest, AWaitingReaderWakesForAPacketAndForStop) {
    CFrameAssembler assembler;
    std::atomic<bool> stop{false};
    bool woke = false;
    // Whether the reader starts waiting before or after the Feed, the wait must end true once the
    // packet is ready.
    std::thread reader([&] { woke = assembler.WaitForReady(std::chrono::seconds(10), stop); });
    const Bytes bytes = Hex("00 04 03 00 00 07");
    assembler.Feed(bytes.data(), bytes.size());
    reader.join();
    EXPECT_TRUE(woke);
    // Emptying the list means the second wait can only end through the stop.
    assembler.PopFront();

    std::thread stopped([&] { woke = assembler.WaitForReady(std::chrono::seconds(10), stop); });
    // The stop flag is set before WakeWaiters, so the woken waiter sees it and returns false.
    stop = true;
    assembler.WakeWaiters();
    stopped.join();
    EXPECT_FALSE(woke);
}

TEST(CFrameAssemblerTest, FrontStaysValidWhileMorePacketsArrive) {
    CFrameAssembler assembler;
    const Bytes first = BuildSipFrame("first");
    assembler.Feed(first.data(), first.size());
    // The pointer is taken before 1000 more packets are added, then must still be the front and
    // still read "first".
    TunnelPacket* front = assembler.Front();
    const Bytes more = BuildSipFrame("more");
    for (int i = 0; i < 1000; ++i) {
        assembler.Feed(more.data(), more.size());
    }
    EXPECT_EQ(front, assembler.Front());
    EXPECT_EQ(front->Text(), "first");
}

// A packet cut while nothing waits is handled at once on the feeding thread; once one waits
// (the dispatch worker has not taken it), later ones queue behind it, so order stays.
TEST(CFrameAssemblerTest, APacketIsHandledAtOnceOnlyWhileNothingWaitsBeforeIt) {
    // Records each packet's text, in the order the assembler hands packets over.
    struct Handler : IPacketHandler {
        void HandlePacket(const TunnelPacket& packet) override {
            texts.emplace_back(packet.Text());
        }
        std::vector<std::string> texts;
    } handler;
    CFrameAssembler assembler;
    const Bytes first = BuildSipFrame("first");
    // With the list empty, the packet goes straight to the handler and is never queued.
    assembler.Feed(first.data(), first.size(), &handler);
    EXPECT_EQ(handler.texts, std::vector<std::string>{"first"});
    EXPECT_EQ(assembler.ReadyCount(), 0u);

    const Bytes waiting = BuildSipFrame("waiting");
    assembler.Feed(waiting.data(), waiting.size());  // no handler: it waits in the list
    const Bytes two = Concat({BuildSipFrame("second"), BuildSipFrame("third")});
    // With "waiting" still queued, both new packets queue behind it rather than reaching the
    // handler, so the handler still holds one text.
    assembler.Feed(two.data(), two.size(), &handler);
    EXPECT_EQ(handler.texts.size(), 1u);
    ASSERT_EQ(assembler.ReadyCount(), 3u);
    // Pop order must match arrival order.
    for (const char* text : {"waiting", "second", "third"}) {
        EXPECT_EQ(assembler.Front()->Text(), text);
        assembler.PopFront();
    }
}

}  // namespace
}  // namespace ovix::agent
