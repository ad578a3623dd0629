// The engine's tables driven through the recording client: start-up, provisioning, operations
// and every event row. The real stack is exercised by the end-to-end tests.
#include "webcall/engine/CallEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "webcall/tests/FakeRtcClient.h"

namespace ovix::webcall {
namespace {

using testing::CFakeRtcPlatform;
using testing::CFakeSession;
using Reports = std::vector<std::pair<int, int>>;

// Keeps every (code, action) pair in arrival order, so the cases compare the whole sequence the
// engine reported.
class CRecordingSink final : public ICallStatusSink {
public:
    void OnStatus(int code, int action) override { reports.emplace_back(code, action); }
    Reports reports;
};

class CallEngineTest : public ::testing::Test {
protected:
    // Clears the start-up report and the client-call log so that a case sees only what its own
    // steps cause; a failed ASSERT here returns only from this helper.
    void StartEngine() {
        ASSERT_EQ(engine.Start(&sink), kRtcOk);
        sink.reports.clear();
        platform.log.lines.clear();
    }
    // Calls the sink the engine handed to the fake client directly, so the engine handles the
    // event before this returns, and the handler's result is returned.
    RtcResult Deliver(RtcEventType type, const RtcEventObject& event) {
        return platform.client->sink_->Event(type, &event);
    }
    RtcResult SessionState(const std::shared_ptr<IRtcSession>& s, RtcSessionState state,
                           RtcResult status = kRtcOk) {
        return Deliver(RtcEventType::SessionStateChange,
                       RtcSessionStateChangeEvent{s, state, status});
    }
    // The fake session logs its calls under `name`, which is how log lines such as "Terminate call
    // 0" name the session they came from.
    std::shared_ptr<IRtcSession> NewSession(const char* name, RtcSessionType type) {
        return std::make_shared<CFakeSession>(platform.log, name, type);
    }

public:  // the cases use the fakes directly
    // Members are initialised in declaration order, so the platform exists before the engine takes
    // it; the sink is passed only at Start.
    CFakeRtcPlatform platform;
    CRecordingSink sink;
    CCallEngine engine{platform};
};

// The log records every client call in order, so this checks both the set of start-up calls and
// their sequence, and Start reports (0, 0) exactly once.
TEST_F(CallEngineTest, StartMakesTheClientCallsInOrderAndReportsZero) {
    ASSERT_EQ(engine.Start(&sink), kRtcOk);
    EXPECT_EQ(platform.log.lines,
              (std::vector<std::string>{
                  "InitializeApartment", "CreateClient", "Initialize", "PutMaxBitrate 120000",
                  "PutEventFilter 143", "Advise", "PutListenForIncomingSessions 2",
                  "QueryProvisioning", "SetPreferredMediaTypes 3 1", "GetPreferredAudioDevice 0"}));
    EXPECT_EQ(sink.reports, (Reports{{0, 0}}));
    EXPECT_TRUE(engine.Started());
    EXPECT_TRUE(engine.ClientInitialized());

    // A second start makes no client call and no report.
    platform.log.lines.clear();
    // A started engine answers kRtcOk at once: no client call is made and the report count stays
    // at one.
    EXPECT_EQ(engine.Start(&sink), kRtcOk);
    EXPECT_TRUE(platform.log.lines.empty());
    EXPECT_EQ(sink.reports.size(), 1u);
}

TEST_F(CallEngineTest, StartWithoutMediaTypesKeepsTheProvisioningResult) {
    // With the media-type step switched off, the injected failure of that call cannot reach the
    // result, and the call is never made.
    CCallEngine other(platform, {.setPreferredMediaTypes = false});
    platform.log.results["SetPreferredMediaTypes"] = kRtcFail;
    EXPECT_EQ(other.Start(&sink), kRtcOk);
    EXPECT_FALSE(platform.log.Contains("SetPreferredMediaTypes 3 1"));
}

// The expected engine state after a start in which `failingCall` returned a failure, including
// whether Shutdown was called on the way out.
struct StartFailure {
    const char* failingCall;
    bool startedAfter;
    bool clientAfter;
    bool shutdownCalled;
};

TEST_F(CallEngineTest, StartFailingAtEachStep) {
    const StartFailure cases[] = {
        {"CreateClient", false, false, false},          // step 4
        {"Initialize", false, false, false},            // step 5
        {"PutEventFilter", false, false, true},         // step 7
        {"Advise", false, false, true},                 // step 7
        {"QueryProvisioning", true, true, false},       // step 9 (media types then succeed)
        {"SetPreferredMediaTypes", true, true, false},  // step 10
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingCall);
        // Each case builds its own platform, sink and engine, so injected results and state from
        // one case cannot carry into the next.
        CFakeRtcPlatform p;
        CRecordingSink s;
        CCallEngine e(p);
        // The injected value is expected back unchanged as Start's result in every case except
        // QueryProvisioning.
        p.log.results[c.failingCall] = static_cast<RtcResult>(0x80EE0042);
        const RtcResult r = e.Start(&s);
        // Step 9's failure is replaced by step 10's success, as the result is overwritten.
        const bool expectFailure = std::string(c.failingCall) != "QueryProvisioning";
        EXPECT_EQ(r, expectFailure ? static_cast<RtcResult>(0x80EE0042) : kRtcOk);
        EXPECT_EQ(e.Started(), c.startedAfter);
        EXPECT_EQ(e.HasClient(), c.clientAfter);
        EXPECT_EQ(e.ClientInitialized(), c.clientAfter);
        EXPECT_EQ(p.log.Contains("Shutdown"), c.shutdownCalled);
        EXPECT_EQ(s.reports, (c.startedAfter ? Reports{{0, 0}} : Reports{}));
        // A failed start before step 12 tries again from the apartment; a started engine
        // answers 0 at once.
        p.log.results.clear();
        p.log.lines.clear();
        EXPECT_EQ(e.Start(&s), kRtcOk);
        EXPECT_EQ(p.log.Contains("CreateClient"), !c.startedAfter);
        EXPECT_TRUE(e.Started());
    }
    // Without the media-type step the provisioning failure is the start result.
    CFakeRtcPlatform p;
    CRecordingSink s;
    CCallEngine e(p, {.setPreferredMediaTypes = false});
    p.log.results["QueryProvisioning"] = kRtcNoInterface;
    EXPECT_EQ(e.Start(&s), kRtcNoInterface);
    EXPECT_TRUE(e.Started());
}

// Only kRtcNoDevice from the speaker query adds (106, 0) after the start report; start still
// succeeds.
TEST_F(CallEngineTest, NoSpeakerReportsZeroThen106AndStillStarts) {
    platform.log.results["GetPreferredAudioDevice"] = kRtcNoDevice;
    EXPECT_EQ(engine.Start(&sink), kRtcOk);
    EXPECT_EQ(sink.reports, (Reports{{0, 0}, {106, 0}}));
    // Any other failure of the query reports nothing.
    CFakeRtcPlatform p;
    CRecordingSink s;
    CCallEngine e(p);
    p.log.results["GetPreferredAudioDevice"] = kRtcFail;
    EXPECT_EQ(e.Start(&s), kRtcOk);
    EXPECT_EQ(s.reports, (Reports{{0, 0}}));
}

// Only a kind with two or more devices gets a PutPreferredAudioDevice, naming its last device:
// {"a", "b", "c"} puts c for kind 1, while the single "x" puts nothing for kind 0.
TEST_F(CallEngineTest, TheLastOfTwoOrMoreDevicesIsPreferred) {
    struct Case {
        std::vector<std::string> in, out;
        std::vector<std::string> expected;
    } cases[] = {
        {{"mic"}, {"spk"}, {}},
        {{}, {}, {}},
        {{"mic1", "mic2"},
         {"spk1", "spk2"},
         {"PutPreferredAudioDevice 1 mic2", "PutPreferredAudioDevice 0 spk2"}},
        {{"a", "b", "c"}, {"x"}, {"PutPreferredAudioDevice 1 c"}},
        {{"a", ""}, {"x", "y", "z"}, {"PutPreferredAudioDevice 0 z"}},  // failed caps query
    };
    for (const auto& c : cases) {
        CFakeRtcPlatform p;
        CRecordingSink s;
        CCallEngine e(p);
        p.inDevices = c.in;
        p.outDevices = c.out;
        ASSERT_EQ(e.Start(&s), kRtcOk);
        std::vector<std::string> puts;
        // rfind with position 0 is a prefix test that keeps just the preference calls out of the
        // whole start-up log.
        for (const auto& l : p.log.lines) {
            if (l.rfind("PutPreferredAudioDevice", 0) == 0) {
                puts.push_back(l);
            }
        }
        EXPECT_EQ(puts, c.expected);
    }
}

// UserUri is "sip:", the account, "@" and the proxy host, and a port given with the host stays in
// the host part.
TEST_F(CallEngineTest, AccountDefaultsAndUserUri) {
    EXPECT_EQ(engine.UserId(), "zephuser");
    EXPECT_EQ(engine.ProxyHost(), "sip-proxy.example.net");
    EXPECT_EQ(engine.UserUri(), "sip:zephuser@sip-proxy.example.net");
    EXPECT_EQ(CCallEngine::ReRegisterInterval(), 1800);
    engine.SetAccount("1001");
    engine.SetProxyHost("127.0.0.1:5070");
    EXPECT_EQ(engine.UserUri(), "sip:1001@127.0.0.1:5070");
}

// Checked byte for byte because the document is built from a fixed template; line breaks are "\n"
// only and the profile key is 36 characters.
TEST_F(CallEngineTest, ProvisioningDocumentByteForByte) {
    StartEngine();
    engine.SetAccount("1001");
    engine.SetPassword("secret");
    engine.SetProxyHost("sip.example.net");
    engine.LoadProfile();
    const std::string expected =
        " <provision key=\"7c3e91a4-52d8-4b6f-a0e3-9d1f64b2c580\"\n"
        " name=\"http://www.example.org/ringlet/provider\">\n"
        "<user account=\"1001\" \n password=\"secret\" \n uri=\"sip:1001@sip.example.net\" />\n"
        " <sipsrv addr=\"sip.example.net\" \n protocol=\"UDP\" \n auth=\"digest\"\n"
        " role=\"proxy\">\n <session party=\"first\" type=\"pc2ph\" />\n </sipsrv>\n\n"
        " <sipsrv addr=\"sip.example.net\" \n protocol=\"UDP\" \n auth=\"digest\"\n"
        " role=\"registrar\" />\n\n</provision>";
    EXPECT_EQ(engine.ProvisioningDocument(), expected);
    EXPECT_EQ(platform.client->provisioning->lastDocument, expected);
    EXPECT_EQ(kProfileKey.size(), 36u);
    EXPECT_EQ(expected.find('\r'), std::string::npos);

    // Hostile values go in unchanged; a refused profile is ignored and the old one is gone.
    platform.log.results["CreateProfile"] = kRtcInvalidProfile;
    engine.SetAccount("a\"b<c&d");
    engine.SetPassword("p\"w\n<x>&amp;");
    engine.LoadProfile();
    const std::string hostile = engine.ProvisioningDocument();
    EXPECT_NE(hostile.find("<user account=\"a\"b<c&d\" \n password=\"p\"w\n<x>&amp;\" \n "
                           "uri=\"sip:a\"b<c&d@sip.example.net\" />"),
              std::string::npos);
    platform.log.lines.clear();
    engine.Register();
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"EnableProfile null 15"}));
}

// Before Start, LoadProfile, Register and Unregister reach no client; after it, Unregister without
// a profile is still silent.
TEST_F(CallEngineTest, RegisterUnregisterAndProxyChange) {
    // Before start nothing reaches a client.
    engine.LoadProfile();
    engine.Register();
    engine.Unregister();
    StartEngine();
    engine.Unregister();  // no profile yet
    EXPECT_TRUE(platform.log.lines.empty());
    engine.LoadProfile();
    engine.Register();
    engine.Register();
    // Changing the proxy host alone does not re-register; only the next LoadProfile builds a new
    // profile.
    engine.SetProxyHost("other.example.net");  // no new registration until LoadProfile
    engine.Unregister();
    EXPECT_EQ(platform.log.lines,
              (std::vector<std::string>{"CreateProfile", "EnableProfile profile 15",
                                        "EnableProfile profile 15", "DisableProfile"}));
}

// Ten registration states give nine reports, so one state reports nothing, and 204 appears for two
// different states.
TEST_F(CallEngineTest, RegistrationStateTable) {
    StartEngine();
    for (int state = 0; state <= 9; ++state) {
        Deliver(RtcEventType::RegistrationStateChange,
                RtcRegistrationStateChangeEvent{static_cast<RtcRegistrationState>(state), kRtcOk});
    }
    EXPECT_EQ(sink.reports, (Reports{{201, 0},
                                     {202, 0},
                                     {203, 0},
                                     {204, 0},
                                     {205, 0},
                                     {204, 0},
                                     {207, 0},
                                     {208, 0},
                                     {209, 0}}));
    // A null event object and an object of the wrong kind are ignored.
    sink.reports.clear();
    // A null event object still returns kRtcOk; objects of the wrong kind for their event type,
    // here and on the next two lines, report nothing.
    EXPECT_EQ(platform.client->sink_->Event(RtcEventType::RegistrationStateChange, nullptr),
              kRtcOk);
    Deliver(RtcEventType::RegistrationStateChange, RtcClientEvent{3});
    Deliver(RtcEventType::SessionOperationComplete, RtcSessionOperationCompleteEvent{5, kRtcOk});
    EXPECT_TRUE(sink.reports.empty());
}

// CreateCall creates the session and queries call control; AddCallee passes the address as both
// participant address and name.
TEST_F(CallEngineTest, OutgoingCallOperationsAndFailures) {
    StartEngine();
    engine.SetProxyHost("proxy");
    engine.LoadProfile();
    platform.log.lines.clear();
    EXPECT_EQ(engine.CreateCall(), kRtcOk);
    EXPECT_EQ(engine.AddCallee("sip:600@proxy"), kRtcOk);
    EXPECT_EQ(platform.log.lines,
              (std::vector<std::string>{"CreateSession 1 null profile 1", "QueryCallControl out",
                                        "AddParticipant out sip:600@proxy sip:600@proxy"}));
    // A failing AddParticipant forgets the session: a hang-up afterwards terminates nothing.
    platform.log.lines.clear();
    // A failing AddParticipant returns its own status and the engine forgets the session, which is
    // why the Hangup below logs nothing.
    platform.log.results["AddParticipant"] = SipStatusResult(404);
    EXPECT_EQ(engine.CreateCall(), kRtcOk);
    EXPECT_EQ(engine.AddCallee("sip:404@proxy"), SipStatusResult(404));
    platform.log.lines.clear();
    EXPECT_EQ(engine.Hangup(0), kRtcOk);
    EXPECT_TRUE(platform.log.lines.empty());
    // CreateSession failing returns its result.
    platform.log.results["CreateSession"] = kRtcFail;
    EXPECT_EQ(engine.CreateCall(), kRtcFail);
    // After CreateSession failed there is no session, so AddCallee answers kRtcPointer without
    // calling the client.
    EXPECT_EQ(engine.AddCallee("sip:1@proxy"), kRtcPointer);
}

// Without a client, SetBandwidth answers -1 and SendTone makes no call.
TEST_F(CallEngineTest, SendToneCharactersAndBitRates) {
    EXPECT_EQ(engine.SetBandwidth(0), -1);  // no client
    engine.SendTone('1');
    EXPECT_TRUE(platform.log.lines.empty());
    StartEngine();
    // Seventeen characters give exactly twelve DTMF calls, numbered 0 to 11 in the order of
    // "0123456789*#"; the remaining characters make no call.
    for (char c : std::string("0123456789*#AaD ,")) {
        engine.SendTone(c);
    }
    std::vector<std::string> expected;
    for (int i = 0; i <= 11; ++i) {
        expected.push_back("SendDtmf " + std::to_string(i));
    }
    EXPECT_EQ(platform.log.lines, expected);
    platform.log.lines.clear();
    // SetBandwidth returns 0 once a client exists: 0 selects 56000, and both 1 and -5 select
    // 120000.
    EXPECT_EQ(engine.SetBandwidth(0), 0);
    EXPECT_EQ(engine.SetBandwidth(1), 0);
    EXPECT_EQ(engine.SetBandwidth(-5), 0);
    engine.Ring(kRtcRingRingback);
    engine.RunTuningWizard();
    EXPECT_EQ(
        platform.log.lines,
        (std::vector<std::string>{"PutMaxBitrate 56000", "PutMaxBitrate 120000",
                                  "PutMaxBitrate 120000", "PlayRing 2 1", "InvokeTuningWizard"}));
}

// Every session-state row for both kinds of session, outside the disconnect rules.
TEST_F(CallEngineTest, SessionStateTable) {
    // Each row gives the reports for the call session and for the IM session. The IM column uses
    // the 2x codes and never the extra SIP-status report that the call gets for some InProgress
    // statuses.
    struct Row {
        RtcSessionState state;
        RtcResult status;
        Reports call;
        Reports im;
    } rows[] = {
        {RtcSessionState::Idle, kRtcOk, {{0, 0}, {20, 0}}, {{0, 0}, {20, 0}}},
        {RtcSessionState::Answering, kRtcOk, {{4, 0}}, {{24, 0}}},
        {RtcSessionState::InProgress, kRtcOk, {{5, 0}}, {{25, 0}}},
        {RtcSessionState::InProgress, SipStatusResult(180), {{5, 0}, {101, 2}}, {{25, 0}}},
        {RtcSessionState::InProgress, SipStatusResult(183), {{5, 0}}, {{25, 0}}},
        {RtcSessionState::InProgress, SipStatusResult(404), {{5, 0}, {102, 0}}, {{25, 0}}},
        {RtcSessionState::InProgress, SipStatusResult(486), {{5, 0}, {103, 0}}, {{25, 0}}},
        {RtcSessionState::InProgress, SipStatusResult(408), {{5, 0}, {104, 0}}, {{25, 0}}},
        {RtcSessionState::InProgress, SipStatusResult(407), {{5, 0}}, {{25, 0}}},
        {RtcSessionState::Connected, kRtcOk, {{8, 3}}, {{28, 0}}},
        {RtcSessionState::Hold, kRtcOk, {{6, 0}}, {{6, 0}}},
        {RtcSessionState::Refer, kRtcOk, {{7, 0}}, {{7, 0}}},
    };
    StartEngine();
    const auto call = NewSession("call", RtcSessionType::PcToPhone);
    const auto im = NewSession("im", RtcSessionType::Im);
    // Both sessions are made Incoming first, so the engine holds them and the rows are not ignored
    // as events of unknown sessions.
    SessionState(call, RtcSessionState::Incoming);  // held from here on
    SessionState(im, RtcSessionState::Incoming);
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        sink.reports.clear();
        EXPECT_EQ(SessionState(call, row.state, row.status), kRtcOk);
        EXPECT_EQ(sink.reports, row.call);
        sink.reports.clear();
        EXPECT_EQ(SessionState(im, row.state, row.status), kRtcOk);
        EXPECT_EQ(sink.reports, row.im);
    }
    sink.reports.clear();
    // A state value outside the table is answered with kRtcUnexpected and reports nothing.
    EXPECT_EQ(SessionState(call, static_cast<RtcSessionState>(8)), kRtcUnexpected);
    EXPECT_TRUE(sink.reports.empty());
    // States are tracked separately for the two kinds.
    SessionState(call, RtcSessionState::Connected);
    SessionState(im, RtcSessionState::Answering);
    EXPECT_EQ(engine.CallState(), 8);
    EXPECT_EQ(engine.ImState(), 24);
}

// Events of a session the engine does not hold (one it replaced or ended, one it never knew)
// change nothing and report nothing; only a new incoming session is taken up.
TEST_F(CallEngineTest, EventsOfSessionsNotHeldAreIgnored) {
    // The engine holds only `held`, so every state of `stray` and `strayIm`, Disconnected
    // included, has to leave both states and the report list as they were.
    StartEngine();
    const auto held = NewSession("held", RtcSessionType::PcToPhone);
    SessionState(held, RtcSessionState::Incoming);
    const auto stray = NewSession("stray", RtcSessionType::PcToPhone);
    const auto strayIm = NewSession("strayIm", RtcSessionType::Im);
    sink.reports.clear();
    for (const auto state :
         {RtcSessionState::Idle, RtcSessionState::Answering, RtcSessionState::InProgress,
          RtcSessionState::Connected, RtcSessionState::Hold, RtcSessionState::Refer,
          RtcSessionState::Disconnected}) {
        SCOPED_TRACE(static_cast<int>(state));
        EXPECT_EQ(SessionState(stray, state, SipStatusResult(180)), kRtcOk);
        EXPECT_EQ(SessionState(strayIm, state), kRtcOk);
        EXPECT_TRUE(sink.reports.empty());
        EXPECT_EQ(engine.CallState(), kCallIncoming);
        EXPECT_EQ(engine.ImState(), kImIdle);
    }
}

// A new call while one is being placed, ringing or answered ends that one in the stack (a
// cancel, a refusal or a hang-up) before it is forgotten; whatever the old call reports
// afterwards, its answer included, reaches the page no more.
TEST_F(CallEngineTest, ANewCallEndsTheReplacedOneInTheStack) {
    // `terminate` is the first client call the second CreateCall must make: the old session's
    // Terminate with reason 0 or 3.
    struct Case {
        const char* name;
        bool incoming;
        bool answered;
        const char* terminate;
    };
    const Case cases[] = {
        {"outgoing, nothing heard yet", false, false, "Terminate out 0"},
        {"incoming, ringing", true, false, "Terminate old 3"},
        {"incoming, answered in the same write", true, true, "Terminate old 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeRtcPlatform p;
        CRecordingSink s;
        CCallEngine e(p);
        ASSERT_EQ(e.Start(&s), kRtcOk);
        e.LoadProfile();
        std::shared_ptr<IRtcSession> old;
        if (c.incoming) {
            old = std::make_shared<CFakeSession>(p.log, "old", RtcSessionType::PcToPhone);
            const RtcEventObject ring = RtcSessionStateChangeEvent{old, RtcSessionState::Incoming};
            p.client->sink_->Event(RtcEventType::SessionStateChange, &ring);
            if (c.answered) {
                ASSERT_EQ(e.Answer(), kRtcOk);
            }
        } else {
            ASSERT_EQ(e.CreateCall(), kRtcOk);
            ASSERT_EQ(e.AddCallee("sip:a@proxy"), kRtcOk);
            old = p.client->sessions.back();
        }
        p.log.lines.clear();
        s.reports.clear();
        ASSERT_EQ(e.CreateCall(), kRtcOk);
        ASSERT_FALSE(p.log.lines.empty());
        EXPECT_EQ(p.log.lines.front(), c.terminate);
        if (c.incoming) {
            // A replaced incoming call is reported as ended before the new one; a replaced
            // outgoing call was never reported, so nothing is.
            EXPECT_EQ(s.reports, (Reports{{109, 0}, {9, kRingActionStopOnDisconnect}, {1, 0}}));
        } else {
            EXPECT_TRUE(s.reports.empty());  // the page had not heard of it yet
        }
        s.reports.clear();
        // Every later event of the replaced session, its connect included, has to be ignored now
        // that the engine has forgotten it.
        for (const auto state : {RtcSessionState::InProgress, RtcSessionState::Answering,
                                 RtcSessionState::Connected, RtcSessionState::Disconnected}) {
            const RtcEventObject late = RtcSessionStateChangeEvent{old, state, kRtcOk};
            p.client->sink_->Event(RtcEventType::SessionStateChange, &late);
        }
        EXPECT_TRUE(s.reports.empty());
        // The call state shows the difference: a replaced incoming call leaves kCallDisconnected,
        // a replaced outgoing one kCallIdle.
        EXPECT_EQ(e.CallState(), c.incoming ? kCallDisconnected : kCallIdle);
    }
}

TEST_F(CallEngineTest, EveryDisconnectStatus) {
    // Each disconnect status and the first code it reports; any status not listed separately,
    // kRtcOk and kRtcFail included, gives 109.
    const std::pair<RtcResult, int> cases[] = {
        {kRtcTimeout, 107},          {SipStatusResult(404), 102}, {SipStatusResult(407), 105},
        {SipStatusResult(408), 104}, {SipStatusResult(486), 103}, {kRtcOk, 109},
        {SipStatusResult(500), 109}, {SipStatusResult(603), 109}, {kRtcFail, 109},
    };
    StartEngine();
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(code);
        const auto incoming = NewSession("in", RtcSessionType::PcToPhone);
        SessionState(incoming, RtcSessionState::Incoming);
        sink.reports.clear();
        SessionState(incoming, RtcSessionState::Disconnected, status);
        // Every disconnect of the held call reports its status code, then (9, 4), then (1, 0), and
        // leaves the call state at 9.
        EXPECT_EQ(sink.reports, (Reports{{code, 0}, {9, 4}, {1, 0}}));
        EXPECT_EQ(engine.CallState(), 9);
        // The session is forgotten: a second disconnect of it reports nothing.
        sink.reports.clear();
        SessionState(incoming, RtcSessionState::Disconnected, status);
        EXPECT_TRUE(sink.reports.empty());
    }
}

// The first incoming call reports (2, 1) and sets the call state to 2.
TEST_F(CallEngineTest, IncomingCallAnswerAndBusyRefusal) {
    StartEngine();
    const auto first = NewSession("first", RtcSessionType::PcToPhone);
    SessionState(first, RtcSessionState::Incoming);
    EXPECT_EQ(sink.reports, (Reports{{2, 1}}));
    EXPECT_EQ(engine.CallState(), 2);

    // A second incoming call is refused as busy and reports nothing.
    const auto second = NewSession("second", RtcSessionType::PcToPhone);
    platform.log.lines.clear();
    sink.reports.clear();
    SessionState(second, RtcSessionState::Incoming);
    // While a call is held, another incoming call is terminated with reason 2 and reports nothing,
    // nor does its later disconnect.
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Terminate second 2"}));
    EXPECT_TRUE(sink.reports.empty());
    SessionState(second, RtcSessionState::Disconnected, kRtcOk);
    EXPECT_TRUE(sink.reports.empty());

    platform.log.lines.clear();
    EXPECT_EQ(engine.Answer(), kRtcOk);
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Answer first"}));
    SessionState(first, RtcSessionState::Answering);
    SessionState(first, RtcSessionState::Connected);
    EXPECT_EQ(sink.reports, (Reports{{4, 0}, {8, 3}}));

    platform.log.lines.clear();
    EXPECT_EQ(engine.Hangup(kRtcTerminateNormal), kRtcOk);
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Terminate first 0"}));
    // A failing answer forgets the session.
    const auto third = NewSession("third", RtcSessionType::PcToPhone);
    SessionState(first, RtcSessionState::Disconnected);
    SessionState(third, RtcSessionState::Incoming);
    platform.log.results["Answer"] = kRtcFail;
    EXPECT_EQ(engine.Answer(), kRtcFail);
    platform.log.lines.clear();
    engine.Hangup(0);
    EXPECT_TRUE(platform.log.lines.empty());
}

// A successful Hangup keeps the session until its disconnect, so a second Hangup terminates it
// again; only a failed Terminate forgets it.
TEST_F(CallEngineTest, HangupKeepsASessionUntilItsDisconnectUnlessTerminationFails) {
    StartEngine();
    const auto call = NewSession("call", RtcSessionType::PcToPhone);
    SessionState(call, RtcSessionState::Incoming);
    EXPECT_EQ(engine.Hangup(kRtcTerminateReject), kRtcOk);
    platform.log.lines.clear();
    EXPECT_EQ(engine.Hangup(kRtcTerminateReject), kRtcOk);  // still held: terminated again
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Terminate call 3"}));

    platform.log.results["Terminate"] = kRtcFail;
    EXPECT_EQ(engine.Hangup(kRtcTerminateNormal), kRtcFail);  // failed: forgotten
    platform.log.lines.clear();
    platform.log.results.clear();
    EXPECT_EQ(engine.Hangup(kRtcTerminateNormal), kRtcOk);
    EXPECT_TRUE(platform.log.lines.empty());
    sink.reports.clear();
    SessionState(call, RtcSessionState::Disconnected);  // no longer the engine's call
    EXPECT_TRUE(sink.reports.empty());
}

// The ways a held call session is let go of before its own disconnect arrives: the page hears
// that call end (109, 9 with the ring-stopping action, 1) and the late disconnect is quiet.
TEST_F(CallEngineTest, ACallLetGoOfBeforeItsDisconnectIsReportedAsEnded) {
    // `drop` is a plain function pointer, so the captureless lambdas below convert to it;
    // `reached` chooses whether the call is answered and connected first.
    struct Case {
        const char* name;
        RtcSessionState reached;  // what the page was told
        const char* failing;      // the stack call made to fail, or none
        RtcResult (*drop)(CCallEngine&);
    };
    const Case cases[] = {
        {"new call replaces a connected one", RtcSessionState::Connected, nullptr,
         [](CCallEngine& e) { return e.CreateCall(); }},
        {"new call replaces a ringing one", RtcSessionState::Incoming, nullptr,
         [](CCallEngine& e) { return e.CreateCall(); }},
        {"termination refused", RtcSessionState::Connected, "Terminate",
         [](CCallEngine& e) { return e.Hangup(kRtcTerminateNormal); }},
        {"answer refused", RtcSessionState::Incoming, "Answer",
         [](CCallEngine& e) { return e.Answer(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeRtcPlatform p;
        CRecordingSink s;
        CCallEngine e(p);
        ASSERT_EQ(e.Start(&s), kRtcOk);
        const auto old = std::make_shared<CFakeSession>(p.log, "old", RtcSessionType::PcToPhone);
        // Sends events for `old` through the fake client's sink, as the stack would.
        const auto deliver = [&](RtcSessionState state) {
            const RtcEventObject event = RtcSessionStateChangeEvent{old, state, kRtcOk};
            p.client->sink_->Event(RtcEventType::SessionStateChange, &event);
        };
        deliver(RtcSessionState::Incoming);
        if (c.reached == RtcSessionState::Connected) {
            ASSERT_EQ(e.Answer(), kRtcOk);
            deliver(RtcSessionState::Connected);
        }
        if (c.failing != nullptr) {
            p.log.results[c.failing] = kRtcFail;
        }
        s.reports.clear();
        // The result is not checked: what matters is the reports the engine gives when it lets go
        // of the session.
        c.drop(e);
        EXPECT_EQ(s.reports, (Reports{{109, 0}, {9, kRingActionStopOnDisconnect}, {1, 0}}));
        EXPECT_EQ(e.CallState(), kCallDisconnected);
        s.reports.clear();
        deliver(RtcSessionState::Disconnected);
        EXPECT_TRUE(s.reports.empty());
    }
    // A held session the page was never told about (refused for want of call control) ends
    // quietly when replaced.
    StartEngine();
    // With call control refused, the incoming session is held but never reported, so replacing it
    // reports nothing.
    platform.log.results["QueryCallControl"] = kRtcNoInterface;
    SessionState(NewSession("odd", RtcSessionType::PcToPhone), RtcSessionState::Incoming);
    platform.log.results.clear();
    sink.reports.clear();
    EXPECT_EQ(engine.CreateCall(), kRtcOk);
    EXPECT_TRUE(sink.reports.empty());
}

// Once answered, Answer returns kRtcOk without calling the stack again, so the failure injected
// after the first answer is never returned.
TEST_F(CallEngineTest, AnsweringTwiceKeepsTheCall) {
    StartEngine();
    const auto call = NewSession("call", RtcSessionType::PcToPhone);
    SessionState(call, RtcSessionState::Incoming);
    EXPECT_EQ(engine.Answer(), kRtcOk);
    // The stack refuses a second answer; the engine does not ask it, before or after the
    // answering and connected events.
    platform.log.results["Answer"] = kRtcFail;
    EXPECT_EQ(engine.Answer(), kRtcOk);
    SessionState(call, RtcSessionState::Answering);
    EXPECT_EQ(engine.Answer(), kRtcOk);
    SessionState(call, RtcSessionState::Connected);
    EXPECT_EQ(engine.Answer(), kRtcOk);
    // Exactly one "Answer call" in the log, across answers given before and after the Answering
    // and Connected events.
    EXPECT_EQ(std::count(platform.log.lines.begin(), platform.log.lines.end(), "Answer call"), 1);
    platform.log.lines.clear();
    EXPECT_EQ(engine.Hangup(kRtcTerminateNormal), kRtcOk);
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Terminate call 0"}));
    // The next incoming call is answered again.
    SessionState(call, RtcSessionState::Disconnected);
    platform.log.results.clear();
    const auto next = NewSession("next", RtcSessionType::PcToPhone);
    SessionState(next, RtcSessionState::Incoming);
    platform.log.lines.clear();
    EXPECT_EQ(engine.Answer(), kRtcOk);
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Answer next"}));
}

// A valid replacement account only creates and enables the new profile; no DisableProfile is
// logged.
TEST_F(CallEngineTest, ARefusedAccountDisablesTheRegisteredOne) {
    StartEngine();
    engine.LoadProfile();
    engine.Register();
    platform.log.lines.clear();
    // A valid new account replaces the registered one through the client's own enabling.
    engine.SetAccount("1002");
    engine.LoadProfile();
    engine.Register();
    EXPECT_EQ(platform.log.lines,
              (std::vector<std::string>{"CreateProfile", "EnableProfile profile 15"}));
    // A refused one leaves nothing registered: the enabled profile is disabled, once.
    platform.log.lines.clear();
    platform.log.results["CreateProfile"] = kRtcInvalidProfile;
    engine.SetAccount("10\"02");
    engine.LoadProfile();
    engine.Register();
    engine.Unregister();
    engine.LoadProfile();
    // After a refused profile the registered one is disabled once. Register then enables a null
    // profile, Unregister logs nothing, and a second refused LoadProfile logs only CreateProfile.
    EXPECT_EQ(platform.log.lines,
              (std::vector<std::string>{"CreateProfile", "DisableProfile", "EnableProfile null 15",
                                        "CreateProfile"}));
    // Nothing registered: a refused account disables nothing.
    CFakeRtcPlatform p;
    CRecordingSink s;
    CCallEngine e(p);
    ASSERT_EQ(e.Start(&s), kRtcOk);
    p.log.results["CreateProfile"] = kRtcInvalidProfile;
    e.LoadProfile();
    EXPECT_FALSE(p.log.Contains("DisableProfile"));
}

// Without call control the incoming session is terminated with reason 2 and nothing is reported,
// but it stays held.
TEST_F(CallEngineTest, IncomingCallWithoutCallControlIsRefusedButHeld) {
    StartEngine();
    platform.log.results["QueryCallControl"] = kRtcNoInterface;
    const auto odd = NewSession("odd", RtcSessionType::PcToPhone);
    SessionState(odd, RtcSessionState::Incoming);
    EXPECT_TRUE(platform.log.Contains("Terminate odd 2"));
    EXPECT_TRUE(sink.reports.empty());
    // Held until its disconnect, which then runs the call rules.
    SessionState(odd, RtcSessionState::Disconnected, SipStatusResult(486));
    // Its disconnect then follows the call rules: 486 reports 103, then (9, 4) and (1, 0).
    EXPECT_EQ(sink.reports, (Reports{{103, 0}, {9, 4}, {1, 0}}));
}

// The IM session reports 22, 24, 25 and 28 for Incoming, Answering, InProgress and Connected.
TEST_F(CallEngineTest, InstantMessageRules) {
    StartEngine();
    const auto im = NewSession("im", RtcSessionType::Im);
    SessionState(im, RtcSessionState::Incoming);
    SessionState(im, RtcSessionState::Answering);
    SessionState(im, RtcSessionState::InProgress);
    SessionState(im, RtcSessionState::Connected);
    EXPECT_EQ(sink.reports, (Reports{{22, 0}, {24, 0}, {25, 0}, {28, 0}}));

    // A message while no call runs terminates the message session.
    platform.log.lines.clear();
    // With no call running, a message makes the engine terminate the IM session with reason 0.
    Deliver(RtcEventType::Messaging, RtcMessagingEvent{im, kRtcMessagingMessage, "hello"});
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Terminate im 0"}));
    // A status message (typing) does nothing.
    platform.log.lines.clear();
    Deliver(RtcEventType::Messaging, RtcMessagingEvent{im, kRtcMessagingStatus, ""});
    EXPECT_TRUE(platform.log.lines.empty());

    // During a connected call the message is kept; the call's end terminates it.
    const auto call = NewSession("call", RtcSessionType::PcToPhone);
    SessionState(call, RtcSessionState::Incoming);
    SessionState(call, RtcSessionState::Connected);
    // With the call InProgress (5) or Connected (8), a message terminates nothing.
    for (int callState : {5, 8}) {
        SCOPED_TRACE(callState);
        if (callState == 5) {
            SessionState(call, RtcSessionState::InProgress);
        } else {
            SessionState(call, RtcSessionState::Connected);
        }
        platform.log.lines.clear();
        Deliver(RtcEventType::Messaging, RtcMessagingEvent{im, kRtcMessagingMessage, "hi"});
        EXPECT_TRUE(platform.log.lines.empty());
    }
    sink.reports.clear();
    platform.log.lines.clear();
    // The call's disconnect terminates the IM session; the IM disconnect then reports 29 and 21
    // after the call's three reports.
    SessionState(call, RtcSessionState::Disconnected);
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Terminate im 0"}));
    SessionState(im, RtcSessionState::Disconnected);
    EXPECT_EQ(sink.reports, (Reports{{109, 0}, {9, 4}, {1, 0}, {29, 0}, {21, 0}}));
    EXPECT_EQ(engine.ImState(), 29);

    // Hang-up terminates both sessions; the last result is returned.
    const auto im2 = NewSession("im2", RtcSessionType::Im);
    const auto call2 = NewSession("call2", RtcSessionType::PcToPhone);
    SessionState(im2, RtcSessionState::Incoming);
    SessionState(call2, RtcSessionState::Incoming);
    platform.log.lines.clear();
    // Hangup terminates the call session first, then the IM session, each with the given reason;
    // kRtcOk is the result of the last one.
    EXPECT_EQ(engine.Hangup(kRtcTerminateReject), kRtcOk);
    EXPECT_EQ(platform.log.lines,
              (std::vector<std::string>{"Terminate call2 3", "Terminate im2 3"}));
}

TEST_F(CallEngineTest, StopAndAsyncCleanup) {
    StartEngine();
    const auto call = NewSession("call", RtcSessionType::PcToPhone);
    SessionState(call, RtcSessionState::Incoming);
    platform.log.lines.clear();
    // The cleanup-done client event makes the engine unadvise, shut the client down and then
    // terminate the held call, in that order; Started stays true.
    Deliver(RtcEventType::Client, RtcClientEvent{kRtcClientEventAsyncCleanupDone});
    EXPECT_EQ(platform.log.lines,
              (std::vector<std::string>{"Unadvise 77", "Shutdown", "Terminate call 0"}));
    EXPECT_FALSE(engine.HasClient());
    EXPECT_FALSE(engine.ClientInitialized());
    EXPECT_TRUE(engine.Started());
    // Operations without a client do nothing or fail.
    EXPECT_EQ(engine.CreateCall(), kRtcNotInitialized);
    EXPECT_EQ(engine.SetBandwidth(1), -1);
    engine.Stop();

    CFakeRtcPlatform p;
    CRecordingSink s;
    {
        CCallEngine e(p);
        ASSERT_EQ(e.Start(&s), kRtcOk);
        p.log.lines.clear();
        // Other client events change nothing.
        RtcClientEvent other{1};
        RtcEventObject object{other};
        p.client->sink_->Event(RtcEventType::Client, &object);
        EXPECT_TRUE(e.HasClient());
    }
    EXPECT_EQ(p.log.lines, (std::vector<std::string>{"Shutdown"}));
}

}  // namespace
}  // namespace ovix::webcall
