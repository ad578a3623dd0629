// The control as a host sees it: loaded from its module, created through the class factory,
// driven by dispatch ids with BSTR arguments, telling its events to an advised sink, and its
// timers running from the host's poll loop.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/automation/InProcessModule.h"
#include "platform/bstr/BstrText.h"
#include "webcall/control/DialhostIds.h"

namespace ovix::webcall {
namespace {

using namespace ovix::platform;

// Sink advised on the control; QueryInterface hands out itself for IUnknown and IDispatch, AddRef
// and Release only count, and Invoke records just the call-state event while answering success to
// everything.
class CEventSink final : public IDispatchObject {
public:
    HResult QueryInterface(const Guid& iid, void** object) override {
        if (iid == kIID_IUnknown || iid == kIID_IDispatch) {
            *object = this;
            return kS_OK;
        }
        *object = nullptr;
        return kE_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HResult Invoke(int32_t dispId, uint16_t, Variant* args, uint32_t count, Variant*) override {
        // The code arrives by reference as a 32-bit integer, one argument only; any other shape is
        // ignored.
        if (dispId == kDispOnCallStateChange && count == 1 && args[0].vt == (kVT_BYREF | kVT_I4)) {
            codes.push_back(*args[0].plVal);
        }
        return kS_OK;
    }
    // Starts at 1 for the test's own object; TearDown expects it back at 1, showing the control
    // released every reference it took.
    uint32_t refs = 1;
    std::vector<int32_t> codes;
};

// Client site that refuses every interface and records notices as caption, colon, text, like the
// logic's start-up failure message.
class CSite final : public IClientSiteObject {
public:
    HResult QueryInterface(const Guid&, void** object) override {
        *object = nullptr;
        return kE_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    void ShowNotice(BSTR text, BSTR caption) override {
        notices.push_back(Utf8FromBstr(caption) + ": " + Utf8FromBstr(text));
    }
    uint32_t refs = 1;
    std::vector<std::string> notices;
};

struct Call {
    HResult hr;
    Variant result;
};

class ModuleTest : public testing::Test {
protected:
    // Loads the test module, creates the control as IDispatch through its class factory and
    // advises the sink on its event source; any failed step stops the test.
    void SetUp() override {
        ASSERT_TRUE(module_.Load(RINGLET_TEST_MODULE)) << module_.Error();
        IClassFactoryObject* factory = nullptr;
        ASSERT_EQ(module_.GetClassObject(GuidFromText(kControlClsid), kIID_IClassFactory,
                                         reinterpret_cast<void**>(&factory)),
                  0);
        ASSERT_EQ(
            factory->CreateInstance(nullptr, kIID_IDispatch, reinterpret_cast<void**>(&control_)),
            0);
        // The factory is released right away; the control's own reference is what keeps
        // CanUnloadNow at S_FALSE.
        factory->Release();
        IEventSourceObject* source = nullptr;
        ASSERT_EQ(control_->QueryInterface(kIID_IEventSource, reinterpret_cast<void**>(&source)),
                  0);
        ASSERT_EQ(source->Advise(&sink_, &cookie_), 0);
        source->Release();
        EXPECT_EQ(module_.CanUnloadNow(), kS_FALSE);
    }
    void TearDown() override {
        // Skipped when a test released the control itself and set control_ to null.
        if (control_ != nullptr) {
            EXPECT_EQ(control_->Release(), 0u);
        }
        EXPECT_EQ(sink_.refs, 1u);  // the control let go of its sink
        // With the control gone the module reports it may be unloaded.
        EXPECT_EQ(module_.CanUnloadNow(), kS_OK);
    }

    // Calls a member with text and integer arguments given as variants.
    HResult Invoke(int32_t dispId, std::vector<Variant> args, Variant& result,
                   uint16_t kind = kDISPATCH_METHOD) {
        // Arguments go in the order given; afterwards each is cleared, freeing the strings Text
        // made, while result is left for the caller to clear.
        const HResult hr = control_->Invoke(dispId, kind, args.data(),
                                            static_cast<uint32_t>(args.size()), &result);
        for (auto& arg : args) {
            VariantClear(arg);
        }
        return hr;
    }
    // The BSTR made here is freed by Invoke's VariantClear.
    static Variant Text(const char* text) {
        Variant v;
        v.vt = kVT_BSTR;
        v.bstrVal = BstrFromUtf8(text);
        return v;
    }
    static Variant Short(int16_t value) {
        Variant v;
        v.vt = kVT_I2;
        v.iVal = value;
        return v;
    }

    CInProcModule module_;
    IDispatchObject* control_ = nullptr;
    CEventSink sink_;
    uint32_t cookie_ = 0;
};

TEST_F(ModuleTest, MembersAnswerWithTheirResultTypes) {
    Variant r;
    ASSERT_EQ(Invoke(kDispGetVersion, {}, r), 0);
    ASSERT_EQ(r.vt, kVT_BSTR);
    EXPECT_EQ(Utf8FromBstr(r.bstrVal), "Dialhost-1.0.2.1");
    EXPECT_EQ(SysStringLen(r.bstrVal), 16u);
    // Frees the string before r is reused.
    VariantClear(r);

    struct Case {
        int32_t dispId;
        uint16_t vt;
        int32_t value;
    };
    const Case beforeStart[] = {{kDispAudioTuning, kVT_I2, -8},
                                {kDispDropCall, kVT_I2, -8},
                                {kDispAnswerCall, kVT_I4, -8},
                                {kDispGetCallFailCode, kVT_I4, 0},
                                {kDispUnRegister, kVT_I2, 0}};
    for (const auto& c : beforeStart) {
        ASSERT_EQ(Invoke(c.dispId, {}, r), 0) << c.dispId;
        EXPECT_EQ(r.vt, c.vt) << c.dispId;
        // Reads the field matching the expected type.
        EXPECT_EQ(c.vt == kVT_I2 ? r.iVal : r.lVal, c.value) << c.dispId;
    }

    // Property: read, write, read.
    ASSERT_EQ(Invoke(kDispCallStatusCode, {}, r, kDISPATCH_PROPERTYGET), 0);
    EXPECT_EQ(r.vt, kVT_I4);
    EXPECT_EQ(r.lVal, 0);
    Variant five;
    five.vt = kVT_I4;
    five.lVal = 5;
    ASSERT_EQ(Invoke(kDispCallStatusCode, {five}, r, kDISPATCH_PROPERTYPUT), 0);
    ASSERT_EQ(Invoke(kDispCallStatusCode, {}, r, kDISPATCH_PROPERTYGET), 0);
    EXPECT_EQ(r.lVal, 5);
}

TEST_F(ModuleTest, WrongArgumentsAreRefusedWithDispatchErrors) {
    Variant r;
    // 99 names no member.
    EXPECT_EQ(Invoke(99, {}, r), kDISP_E_MEMBERNOTFOUND);
    // MakeCallTo needs two arguments.
    EXPECT_EQ(Invoke(kDispMakeCallTo, {Text("1")}, r), kDISP_E_BADPARAMCOUNT);
    // A short where text is expected.
    EXPECT_EQ(Invoke(kDispSetProxyServer, {Short(1)}, r), kDISP_E_TYPEMISMATCH);
    EXPECT_EQ(Invoke(kDispSetBandWidth, {Text("0")}, r), kDISP_E_TYPEMISMATCH);
    Variant big;
    big.vt = kVT_I4;
    big.lVal = 70000;
    // An I4 holding 70000 is refused too.
    EXPECT_EQ(Invoke(kDispSetBandWidth, {big}, r), kDISP_E_TYPEMISMATCH);
    EXPECT_EQ(Invoke(kDispGetVersion, {Text("x")}, r), kDISP_E_BADPARAMCOUNT);
}

TEST_F(ModuleTest, InitCommStartsTheEngineAndTheStatusReachesTheSink) {
    CSite site;
    IOleObjectLite* ole = nullptr;
    ASSERT_EQ(control_->QueryInterface(kIID_IOleObjectLite, reinterpret_cast<void**>(&ole)), 0);
    // The site is set before InitComm so any start-up notice would reach it.
    ole->SetClientSite(&site);
    ole->Release();

    Variant r;
    // A non-ASCII password passes through the BSTR conversion.
    ASSERT_EQ(Invoke(kDispSetUserId, {Text("alice"), Text("pässword")}, r), 0);
    EXPECT_EQ(r.iVal, 0);
    ASSERT_EQ(Invoke(kDispInitComm, {}, r), 0);
    EXPECT_EQ(r.iVal, 0);
    // Start-up fires status 0 once to the advised sink.
    EXPECT_EQ(sink_.codes, (std::vector<int32_t>{0}));
    EXPECT_TRUE(site.notices.empty());
    ASSERT_EQ(Invoke(kDispDropCall, {}, r), 0);
    EXPECT_EQ(r.iVal, 0);
    ASSERT_EQ(Invoke(kDispSetBandWidth, {Short(0)}, r), 0);
    EXPECT_EQ(r.iVal, 0);
    // Without a display the engine's own tuning wizard runs: no window, no application object.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        ::unsetenv(name);
    }
    ASSERT_EQ(Invoke(kDispAudioTuning, {}, r), 0);
    EXPECT_EQ(r.vt, kVT_I2);
    EXPECT_EQ(r.iVal, 0);

    // The poll descriptor becomes readable for the engine's work and Dispatch runs it.
    IPollPumpObject* pump = nullptr;
    ASSERT_EQ(control_->QueryInterface(kIID_IPollPump, reinterpret_cast<void**>(&pump)), 0);
    // The descriptor the host polls; a negative one would mean no pump.
    pollfd fd{pump->PollDescriptor(), POLLIN, 0};
    ASSERT_GE(fd.fd, 0);
    // Expects it readable within one second from the engine work the calls above queued.
    ASSERT_EQ(::poll(&fd, 1, 1000), 1);
    pump->Dispatch();
    pump->Release();

    // Released while registered: the site and sink are let go.
    EXPECT_EQ(control_->Release(), 0u);
    control_ = nullptr;
    EXPECT_EQ(site.refs, 1u);
}

}  // namespace
}  // namespace ovix::webcall
