// The control's behaviour against a recording engine and a fake clock: results before and
// after InitComm, the status filter, the ring and re-register timers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webcall/control/DialhostLogic.h"

namespace ovix::webcall {
namespace {

class IRecordingSink {
public:
    virtual ~IRecordingSink() = default;
    virtual void OnStatus(int code, int action) = 0;
};

// Records every engine call as one line of text; results are set by the test.
struct CRecordingEngine {
    // Points at the fixture's vector; Note dereferences it without a check, so it must be attached
    // before the first engine call, and only the destructor tolerates null.
    std::vector<std::string>* log = nullptr;
    // Results handed back by Start, CreateCall, AddCallee and SetBandwidth; zero by default, and
    // tests set them to drive the failure paths.
    int32_t startResult = 0;
    int32_t createResult = 0;
    int32_t addResult = 0;
    int32_t bandwidthResult = 0;
    // Starting host: the callee address is built from ProxyHost, so a test that never calls
    // SetProxyServer expects "@proxy.example.net".
    std::string proxy = "proxy.example.net";
    IRecordingSink* sink = nullptr;

    // Appends one line per engine call, so the log keeps the order of calls that Take compares
    // against.
    void Note(std::string line) { log->push_back(std::move(line)); }
    // Keeps the sink pointer it receives and logs "Start" whatever startResult is, so a failed
    // start still appears in the log.
    int32_t Start(IRecordingSink* s) {
        sink = s;
        Note("Start");
        return startResult;
    }
    void SetAccount(const std::string& v) { Note("SetAccount " + v); }
    void SetPassword(const std::string& v) { Note("SetPassword " + v); }
    void SetProxyHost(const std::string& v) {
        proxy = v;
        Note("SetProxyHost " + v);
    }
    const std::string& ProxyHost() const { return proxy; }
    void LoadProfile() { Note("LoadProfile"); }
    void Register() { Note("Register"); }
    void Unregister() { Note("Unregister"); }
    int32_t CreateCall() {
        Note("CreateCall");
        return createResult;
    }
    int32_t AddCallee(const std::string& uri) {
        Note("AddCallee " + uri);
        return addResult;
    }
    int32_t Answer() {
        Note("Answer");
        return 0;
    }
    int32_t Hangup(int32_t reason) {
        Note("Hangup " + std::to_string(reason));
        return 0;
    }
    // Passes the character unchecked, so a character the logic forwards is logged as sent even
    // when it is no tone.
    void SendTone(char tone) { Note(std::string("SendTone ") + tone); }
    // Logs the flag the logic chose, not the caller's value: SetBandWidth(-5) arrives here as 1.
    int32_t SetBandwidth(int flag) {
        Note("SetBandwidth " + std::to_string(flag));
        return bandwidthResult;
    }
    void RunTuningWizard() { Note("RunTuningWizard"); }
    void Ring(int32_t type) { Note("Ring " + std::to_string(type)); }
    // Notes "~Engine" only when a log is attached, so the lifetime test can see the engine end
    // after the logic's own Hangup and Unregister.
    ~CRecordingEngine() {
        if (log != nullptr) {
            Note("~Engine");
        }
    }
};

// Outlet that stores what the logic reports to its host: fired events, start-up failure messages,
// window text and a count of modifications.
struct CRecordingOutlet : IDialhostOutlet {
    std::vector<int32_t> events;
    std::vector<std::string> failures;
    std::string windowText;
    int modified = 0;
    void FireCallStateChange(int32_t& code) override { events.push_back(code); }
    void StartupFailed(const std::string& text, const std::string& caption) override {
        // Stored as caption, colon, text, so an expected failure string starts with the caption.
        failures.push_back(caption + ": " + text);
    }
    void SetWindowText(const std::string& text) override { windowText = text; }
    // Counted per call; one script write of the status code is expected to raise it by exactly
    // one.
    void SetModified() override { ++modified; }
    bool hasDisplay = false;
    int tuningDialogs = 0;
    // Counts a dialog only when hasDisplay is set and returns that flag; on false the logic is
    // expected to fall back to the engine's RunTuningWizard.
    bool OpenAudioTuning() override {
        tuningDialogs += hasDisplay ? 1 : 0;
        return hasDisplay;
    }
};

using Logic = CDialhostLogic<CRecordingEngine, IRecordingSink>;

class DialhostLogicTest : public testing::Test {
protected:
    // The clock lambda reads now_, so time moves only when a test sets it; logic_ is declared
    // last, so now_, log_ and outlet_ already exist when it is constructed, and the log is
    // attached right after.
    DialhostLogicTest() : logic_(outlet_, [this] { return now_; }) { logic_.engine().log = &log_; }
    // Requires InitComm to return 0, then clears the log and events so the "Start" line and the
    // start-up event stay out of later expectations.
    void Started() {
        ASSERT_EQ(logic_.InitComm(), 0);
        log_.clear();
        outlet_.events.clear();
    }
    // Moves the fake clock and runs what is due, one millisecond step at a time around each
    // deadline, as the host's poll loop would.
    void Advance(int64_t ms) {
        const int64_t end = now_ + ms;
        while (true) {
            // NextDeadline gives the earliest due time or nothing; the loop ends when no timer is
            // pending or the next one lies beyond end.
            const auto next = logic_.NextDeadline();
            // The test is ">", so a deadline equal to end still runs: Advance(30000) from 1000
            // fires a timer due at 31000.
            if (!next || *next > end) {
                break;
            }
            // The max keeps the clock from going back when a deadline is already overdue: now 5000
            // and a deadline at 4000 leaves now at 5000.
            now_ = std::max(now_, *next);
            // A timer that re-arms itself gets a new deadline, which the next pass picks up, so a
            // periodic timer can fire many times in one Advance.
            logic_.Dispatch();
        }
        // The clock lands on end even when nothing was due, so the next Advance starts from there.
        now_ = end;
    }
    // Returns the log so far and leaves it empty.
    std::vector<std::string> Take() { return std::exchange(log_, {}); }

    // Starts at 1000 rather than 0; deadlines are counted from here.
    int64_t now_ = 1000;
    std::vector<std::string> log_;
    CRecordingOutlet outlet_;
    Logic logic_;
};

TEST_F(DialhostLogicTest, MembersThatNeedTheEngineAnswerMinusEightBeforeInitComm) {
    EXPECT_EQ(logic_.AudioTuning(), -8);
    EXPECT_EQ(logic_.DropCall(), -8);
    EXPECT_EQ(logic_.AnswerCall(), -8);
    EXPECT_EQ(logic_.SetProxyServer("sip.example.org"), 0);
    EXPECT_EQ(logic_.GetVersion(), "Dialhost-1.0.2.1");
    EXPECT_EQ(logic_.GetCallFailCode(), 0);
    EXPECT_EQ(logic_.GetCallStatusCode(), 0);
    // AudioTuning, DropCall and AnswerCall reach no engine call before start-up; only the proxy
    // host is passed on.
    EXPECT_EQ(Take(), (std::vector<std::string>{"SetProxyHost sip.example.org"}));
}

TEST_F(DialhostLogicTest, AudioTuningOpensTheDialogWhereADisplayExistsElseTheEngineWizard) {
    Started();
    EXPECT_EQ(logic_.AudioTuning(), 0);
    // hasDisplay is still false, so the engine's wizard runs.
    EXPECT_EQ(Take(), (std::vector<std::string>{"RunTuningWizard"}));
    outlet_.hasDisplay = true;
    EXPECT_EQ(logic_.AudioTuning(), 0);
    EXPECT_EQ(logic_.AudioTuning(), 0);
    // With a display each call opens the dialog and nothing reaches the engine.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(outlet_.tuningDialogs, 2);
}

TEST_F(DialhostLogicTest, SetUserIdBeforeInitCommStoresAndStartsTheReRegisterTimerOnly) {
    EXPECT_EQ(logic_.SetUserId("alice", "secret"), 0);
    // Before start-up the credentials are passed on, but neither LoadProfile nor Register follows.
    EXPECT_EQ(Take(), (std::vector<std::string>{"SetAccount alice", "SetPassword secret"}));
    EXPECT_TRUE(logic_.IsRegistered());
    // The period is 1800 s, given in milliseconds: 1 800 000.
    EXPECT_EQ(logic_.TimerPeriod(kTimerReRegister), 1800 * 1000);

    ASSERT_EQ(logic_.InitComm(), 0);
    EXPECT_EQ(outlet_.windowText, "Vantor Zeph");
    EXPECT_EQ(Take(), (std::vector<std::string>{"Start"}));  // no registration by itself

    // Before start-up the re-register tick registers nothing; after it, it registers.
    Advance(1800 * 1000);
    // The deadline lies 1 800 000 ms after SetUserId at time 1000, and Advance includes a deadline
    // equal to its end, so exactly one Register runs.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Register"}));
}

TEST_F(DialhostLogicTest, ReRegisterTimerIsStartedOnceAndSurvivesUnRegister) {
    Started();
    logic_.SetUserId("alice", "pw");
    // After start-up the same call also loads the profile and registers at once.
    EXPECT_EQ(Take(), (std::vector<std::string>{"SetAccount alice", "SetPassword pw", "LoadProfile",
                                                "Register"}));
    Advance(1000 * 1000);
    logic_.SetUserId("bob", "pw2");  // does not restart the period
    Take();
    // 1000 s plus 800 s makes 1800 s from the first SetUserId; a restarted period would have fired
    // only at 2800 s, so this Register shows the second call left the timer alone.
    Advance(800 * 1000);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Register"}));

    EXPECT_EQ(logic_.UnRegister(), 0);
    EXPECT_FALSE(logic_.IsRegistered());
    EXPECT_EQ(Take(), (std::vector<std::string>{"Unregister"}));
    // Unregistering stops none of the timers; the re-register period keeps running.
    EXPECT_TRUE(logic_.IsTimerRunning(kTimerReRegister));
    EXPECT_EQ(logic_.UnRegister(), 0);  // not registered: nothing
    EXPECT_TRUE(Take().empty());
}

TEST_F(DialhostLogicTest, InitCommFailureShowsTheMessageAndCanBeRetried) {
    logic_.engine().startResult = 1;  // positive results fail too
    EXPECT_EQ(logic_.InitComm(), -1);
    EXPECT_FALSE(logic_.IsStarted());
    ASSERT_EQ(outlet_.failures.size(), 1u);
    EXPECT_EQ(outlet_.failures[0], "Vantor Zephline: 程序运行环境被破坏,请重新安装Zeph!");
    // A failed start leaves the engine unusable, so engine members still answer -8.
    EXPECT_EQ(logic_.DropCall(), -8);

    logic_.engine().startResult = 0;  // an engine that got as far as starting answers 0 now
    EXPECT_EQ(logic_.InitComm(), 0);
    EXPECT_TRUE(logic_.IsStarted());
    // The successful retry shows no second message.
    EXPECT_EQ(outlet_.failures.size(), 1u);
}

TEST_F(DialhostLogicTest, SendDtmfPassesOnlyTheFirstCharacter) {
    struct Case {
        const char* tones;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"12", {"SendTone 1"}},
        {"#", {"SendTone #"}},
        {"A", {"SendTone A"}},  // the engine decides that A is no tone
        {"", {}},
    };
    for (const auto& c : cases) {
        logic_.SendDTMF(c.tones);
        EXPECT_EQ(Take(), c.sent) << c.tones;
    }
}

TEST_F(DialhostLogicTest, SetBandWidthMapsToTheEngineFlagAndReturnsItsLow16Bits) {
    // Runs before InitComm: SetBandWidth reaches the engine without a start.
    EXPECT_EQ(logic_.SetBandWidth(0), 0);
    EXPECT_EQ(logic_.SetBandWidth(1), 0);
    EXPECT_EQ(logic_.SetBandWidth(-5), 0);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"SetBandwidth 0", "SetBandwidth 1", "SetBandwidth 1"}));
    logic_.engine().bandwidthResult = 0xFFFF;  // the engine without a client: -1 as 16 bits
    // The result is the engine's low 16 bits read as signed: 0xFFFF becomes -1.
    EXPECT_EQ(logic_.SetBandWidth(0), -1);
}

TEST_F(DialhostLogicTest, DropCallEndsTheCallAsTheStatusCodeDemands) {
    Started();
    struct Case {
        int32_t code;
        const char* action;  // nullptr: nothing
    };
    const Case cases[] = {{2, "Hangup 3"}, {3, "Hangup 3"}, {5, "Hangup 0"},   {6, "Hangup 0"},
                          {7, "Hangup 0"}, {8, "Hangup 0"}, {101, "Hangup 0"}, {0, nullptr},
                          {1, nullptr},    {4, nullptr},    {9, nullptr}};
    for (const auto& c : cases) {
        // The code is written as a script would, without any engine report.
        logic_.PutCallStatusCode(c.code);
        EXPECT_EQ(logic_.DropCall(), 0);
        const auto got = Take();
        if (c.action != nullptr) {
            EXPECT_EQ(got, (std::vector<std::string>{c.action})) << c.code;
        } else {
            EXPECT_TRUE(got.empty()) << c.code;
        }
    }
}

TEST_F(DialhostLogicTest, AScriptWriteOfFiveMakesDropCallEndTheCallNormally) {
    Started();
    logic_.PutCallStatusCode(5);
    // One script write, one SetModified.
    EXPECT_EQ(outlet_.modified, 1);
    EXPECT_EQ(logic_.GetCallStatusCode(), 5);
    logic_.DropCall();
    EXPECT_EQ(Take(), (std::vector<std::string>{"Hangup 0"}));
}

TEST_F(DialhostLogicTest, StatusFilterDecidesPropertyAndEvent) {
    struct Case {
        int32_t code;
        bool event;
        bool property;
    };
    const Case cases[] = {{0, true, true},    {4, true, true},     {9, true, true},
                          {101, true, false}, {109, true, false},  {200, true, false},
                          {209, true, false}, {20, false, false},  {29, false, false},
                          {10, false, false}, {110, false, false}, {210, false, false},
                          {-1, false, false}};
    for (const auto& c : cases) {
        // 77 is a sentinel no case uses, so a property left untouched by OnStatus reads 77.
        logic_.PutCallStatusCode(77);
        outlet_.events.clear();
        // No Started call here: the filter works before InitComm.
        logic_.OnStatus(c.code, 0);
        EXPECT_EQ(outlet_.events.size(), c.event ? 1u : 0u) << c.code;
        if (c.event) {
            EXPECT_EQ(outlet_.events[0], c.code);
        }
        EXPECT_EQ(logic_.GetCallStatusCode(), c.property ? c.code : 77) << c.code;
    }
}

TEST_F(DialhostLogicTest, ANormalEndReports109Then9Then1AndLeavesThePropertyAt1) {
    Started();
    for (const int32_t code : {5, 101, 8, 109, 9, 1}) {
        logic_.OnStatus(code, 0);
    }
    EXPECT_EQ(outlet_.events, (std::vector<int32_t>{5, 101, 8, 109, 9, 1}));
    // 101 and 109 are event-only, so the last single-digit code, 1, is what the property keeps.
    EXPECT_EQ(logic_.GetCallStatusCode(), 1);
}

TEST_F(DialhostLogicTest, MakeCallToDropsFirstAndAddsTheCalleeAtTheCurrentProxy) {
    Started();
    logic_.SetProxyServer("pbx.example.org");
    logic_.PutCallStatusCode(8);
    Take();
    EXPECT_EQ(logic_.MakeCallTo("5551234", "ignored"), 0);
    // Status 8 makes MakeCallTo hang up first with 0; the callee becomes sip:<user>@<current
    // proxy>, and the second argument shows in no engine call.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Hangup 0", "CreateCall",
                                                "AddCallee sip:5551234@pbx.example.org"}));
    EXPECT_TRUE(outlet_.events.empty());
    EXPECT_EQ(logic_.GetCallFailCode(), 0);
}

TEST_F(DialhostLogicTest, MakeCallToFailuresReport108AndTheLow16Bits) {
    Started();
    // CreateCall fails: 108, low bits, the failure code unchanged.
    logic_.engine().createResult = static_cast<int32_t>(0x80EE0005u);
    EXPECT_EQ(logic_.MakeCallTo("1", ""), 0x0005);
    // A CreateCall failure leaves the failure code at 0.
    EXPECT_EQ(logic_.GetCallFailCode(), 0);
    // AddCallee fails: 108, low bits, the whole value kept.
    logic_.engine().createResult = 0;
    logic_.engine().addResult = static_cast<int32_t>(0x80EF8194u);
    // 0x8194 read as int16 is 33172 - 65536 = -32364; the full 32-bit value goes to the failure
    // code.
    EXPECT_EQ(logic_.MakeCallTo("1", ""), static_cast<int16_t>(0x8194));
    EXPECT_EQ(static_cast<uint32_t>(logic_.GetCallFailCode()), 0x80EF8194u);
    // Each failure fires 108 once.
    EXPECT_EQ(outlet_.events, (std::vector<int32_t>{108, 108}));
    EXPECT_EQ(logic_.GetCallStatusCode(), 0);  // 108 is event-only
}

// The callee must be a plain SIP user part: anything else is refused through the failure
// path (108, the failure code, its low 16 bits) before the engine forms an address.
TEST_F(DialhostLogicTest, MakeCallToRefusesACalleeThatIsNotASipUserPart) {
    struct Case {
        std::string callee;
        bool accepted;
    };
    const Case cases[] = {
        {"600", true},
        {"+49-30.123_x!~*'()", true},
        {"a&b=c+d$e,f;g?h/i", true},
        {"%41%7e", true},
        {"600>", false},
        {"600@evil.example", false},
        {"600:pw", false},
        {"6 00", false},
        {std::string("60\0", 3), false},
        {"%4", false},
        {"%zz", false},
        {"600%00", false},
        {"600%0a", false},
        {"%1F", false},
        {"%7f", false},
        {"%20%7E%80", true},
        {"\xc3\xa9", false},
        {"<sip:600>", false},
        {"", false},
    };
    Started();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callee);
        // Clears the log each round, so the engine lines checked belong to this call only.
        Take();
        outlet_.events.clear();
        const int16_t result = logic_.MakeCallTo(c.callee, "");
        if (c.accepted) {
            EXPECT_EQ(result, 0);
            // MakeCallTo may hang up first, so only the last line is checked.
            EXPECT_EQ(Take().back(), "AddCallee sip:" + c.callee + "@proxy.example.net");
            EXPECT_TRUE(outlet_.events.empty());
        } else {
            // A refusal takes the same route as an engine failure: low 16 bits returned, full
            // value stored, one 108 event.
            EXPECT_EQ(result, Low16(kRtcInvalidArg));
            EXPECT_EQ(logic_.GetCallFailCode(), kRtcInvalidArg);
            EXPECT_EQ(outlet_.events, (std::vector<int32_t>{108}));
            for (const auto& line : Take()) {
                // rfind with position 0 matches only at the start, so this asserts no line begins
                // with CreateCall or AddCallee.
                EXPECT_EQ(line.rfind("CreateCall", 0), std::string::npos);
                EXPECT_EQ(line.rfind("AddCallee", 0), std::string::npos);
            }
        }
    }
}

// A new call never inherits the ring timers of the call it replaces: neither the old ring's
// time-out nor its ringback cut the new call later.
TEST_F(DialhostLogicTest, MakeCallToStopsTheRingTimersOfTheCallItReplaces) {
    Started();
    logic_.OnStatus(2, kRingActionIncoming);
    Advance(5000);
    // The incoming ring has run 5 s; the new call must stop both incoming timers.
    EXPECT_EQ(logic_.MakeCallTo("600", ""), 0);
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerIncomingTimeout));
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerIncomingRing));
    logic_.OnStatus(101, kRingActionRingback);
    Advance(20000);
    // The ringback has run 20 s; this call must stop both ringback timers.
    EXPECT_EQ(logic_.MakeCallTo("601", ""), 0);
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerRingbackTimeout));
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerRingback));
    // The new call's ringback runs its full 30 s.
    logic_.OnStatus(101, kRingActionRingback);
    Take();
    Advance(29999);
    for (const auto& line : Take()) {
        // Any lines within 29 999 ms are ringback ticks only; no Hangup yet.
        EXPECT_EQ(line, "Ring 2");
    }
    Advance(1);
    // The last millisecond reaches 30 000 ms after this call's own 101, and the call is hung up
    // with 0.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Hangup 0"}));
}

TEST_F(DialhostLogicTest, AnswerCallAnswersOnlyARingingCall) {
    Started();
    logic_.PutCallStatusCode(5);
    // Status 5 is not ringing, so nothing is answered, yet the result is 0.
    EXPECT_EQ(logic_.AnswerCall(), 0);
    EXPECT_TRUE(Take().empty());
    logic_.PutCallStatusCode(2);
    EXPECT_EQ(logic_.AnswerCall(), 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Answer"}));
}

TEST_F(DialhostLogicTest, IncomingRingTimersRingEveryTwoSecondsAndTimeOutAfterTwenty) {
    Started();
    logic_.OnStatus(2, kRingActionIncoming);
    Advance(5000);
    logic_.OnStatus(2, kRingActionIncoming);  // a second report does not restart the pair
    Advance(14999);
    // Nine Ring 0 ticks in 19 999 ms: one every 2 s from the first report, at 2, 4, … 18 s.
    EXPECT_EQ(Take(), std::vector<std::string>(9, "Ring 0"));
    Advance(1);  // 20 s after the first report: timer 1 fires before timer 2's tenth tick
    // The time-out hangs up with 4 and stops both timers of the pair.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Hangup 4"}));
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerIncomingTimeout));
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerIncomingRing));
    Advance(10000);
    EXPECT_TRUE(Take().empty());
}

TEST_F(DialhostLogicTest, RingbackStartsOncePerMakeCallToAndStopsOnConnect) {
    Started();
    logic_.MakeCallTo("1", "");
    Take();
    logic_.OnStatus(101, kRingActionRingback);
    // Starting the ringback clears the outgoing flag set by MakeCallTo, which is why a second 101
    // in the same call starts nothing.
    EXPECT_FALSE(logic_.IsOutgoing());
    Advance(6000);
    // Two ringback ticks within 6000 ms.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Ring 2", "Ring 2"}));
    logic_.OnStatus(8, kRingActionStopOnConnect);
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerRingbackTimeout));
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerRingback));
    // A second 101 in the same call starts nothing.
    logic_.OnStatus(101, kRingActionRingback);
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerRingback));
    Advance(60000);
    EXPECT_TRUE(Take().empty());
}

TEST_F(DialhostLogicTest, RingbackTimesOutAfterThirtySeconds) {
    Started();
    logic_.OnStatus(101, kRingActionRingback);  // the flag is set when the control is created
    Advance(30000);
    const auto got = Take();
    ASSERT_FALSE(got.empty());
    // The ringback's own ticks may precede it, so only the last line is checked.
    EXPECT_EQ(got.back(), "Hangup 0");
    EXPECT_FALSE(logic_.IsTimerRunning(kTimerRingback));
}

TEST_F(DialhostLogicTest, DisconnectStopsBothPairs) {
    Started();
    logic_.OnStatus(2, kRingActionIncoming);
    logic_.OnStatus(101, kRingActionRingback);
    logic_.OnStatus(9, kRingActionStopOnDisconnect);
    // The timers are checked by number; a status-9 report with the disconnect action must leave
    // none of them running.
    for (const int id : {1, 2, 3, 4}) {
        EXPECT_FALSE(logic_.IsTimerRunning(id)) << id;
    }
}

TEST(DialhostLogicLifetime, DestructionDropsAndUnregistersWhenRegisteredThenEndsTheEngine) {
    // Declared outside the blocks, so it outlives the engine whose destructor writes to it.
    std::vector<std::string> log;
    CRecordingOutlet outlet;
    {
        // A fixed clock: no timer is ever run here.
        Logic logic(outlet, [] { return int64_t{0}; });
        logic.engine().log = &log;
        logic.InitComm();
        logic.SetUserId("a", "b");
        // Status 8 passes the filter into the property, which makes destruction hang up with 0, as
        // DropCall does for 8.
        logic.OnStatus(8, 0);
        // Cleared so only what destruction logs remains.
        log.clear();
    }
    // The logic hangs up, then unregisters, before its engine ends.
    EXPECT_EQ(log, (std::vector<std::string>{"Hangup 0", "Unregister", "~Engine"}));

    log.clear();
    {
        Logic logic(outlet, [] { return int64_t{0}; });
        logic.engine().log = &log;
    }
    // Never started or registered: only the engine's end is logged.
    EXPECT_EQ(log, (std::vector<std::string>{"~Engine"}));
}

}  // namespace
}  // namespace ovix::webcall
