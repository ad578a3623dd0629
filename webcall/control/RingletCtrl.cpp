/*
 * Implements the Dialhost control as a reference-counted in-process object. It routes dispatch
 * calls to the CDialhostLogic it owns and relays that logic's outlet callbacks back to the host.
 * Invoke checks the argument count and types first, then calls the matching logic method and packs
 * its return into the result variant. Events go to advised sinks kept in a cookie-keyed map. The
 * host's poll loop calls Dispatch on the timer descriptor, and the logic's deadline-changed
 * callback re-arms that timer. The destructor releases sinks and the site, then destroys the
 * tuning window, then the logic.
 */
#include "webcall/control/RingletCtrl.h"

#include <atomic>
#include <optional>
#include <vector>

#include "platform/bstr/BstrText.h"
#include "webcall/control/ui/StartupNotice.h"

namespace ovix::webcall {

using namespace ovix::platform;

namespace {

// The constructor increments this count and the destructor decrements it. LiveObjects reads it for
// the unload check.
std::atomic<int> gLiveObjects{0};

// Sinks per control: a page has one, a few more are plenty.
constexpr size_t kMaxSinks = 16;

// The one place where a dispatch argument becomes text: BSTR to UTF-8, the system's ANSI.
bool ArgText(const Variant& arg, std::string& text) {
    // Accepts only VT_BSTR. Any other type, including VT_EMPTY, makes Invoke answer with a type
    // mismatch.
    if (arg.vt != kVT_BSTR) {
        return false;
    }
    text = Utf8FromBstr(arg.bstrVal);
    return true;
}

// Accepts 16-bit and 32-bit integers, and a VT_I2 value is widened to int32. Other types,
// including by-reference integers, are rejected.
bool ArgInteger(const Variant& arg, int32_t& value) {
    if (arg.vt == kVT_I2) {
        value = arg.iVal;
        return true;
    }
    if (arg.vt == kVT_I4) {
        value = arg.lVal;
        return true;
    }
    return false;
}

// A null result means the caller wants no return value, so the value is dropped.
void SetShort(Variant* result, int16_t value) {
    if (result != nullptr) {
        result->vt = kVT_I2;
        result->iVal = value;
    }
}

void SetLong(Variant* result, int32_t value) {
    if (result != nullptr) {
        result->vt = kVT_I4;
        result->lVal = value;
    }
}

}  // namespace

// logic_ receives *platform_, so platform_ must be built first. Members are initialised in
// declaration order, and platform_ is declared before logic_. The deadline callback is installed
// only after logic_ exists, so RearmTimer can use it.
CRingletCtrl::CRingletCtrl(std::unique_ptr<IRtcPlatform> platform)
    : platform_(std::move(platform)),
      logic_(std::make_unique<Logic>(static_cast<IDialhostOutlet&>(*this), MonotonicMilliseconds,
                                     *platform_)) {
    ++gLiveObjects;
    logic_->SetDeadlineChanged([this] { RearmTimer(); });
}

CRingletCtrl::~CRingletCtrl() {
    // The control's end: drop and unregister when registered, then the engine stops. Sinks
    // are released first so that nothing is told about a control that is going away.
    for (auto& [cookie, sink] : sinks_) {
        sink->Release();
    }
    sinks_.clear();
    if (site_ != nullptr) {
        site_->Release();
        site_ = nullptr;
    }
    // The tuning window uses the engine inside logic_, so it goes first. logic_ is then reset
    // while platform_, a member, is still alive.
    tuningWindow_.reset();
    logic_.reset();
    --gLiveObjects;
}

int CRingletCtrl::LiveObjects() {
    return gLiveObjects.load();
}

// IUnknown, IDispatch and the control's own dispatch iid all return the IDispatchObject base, so
// IUnknown queries always yield the same pointer. Each success adds one reference, which the
// caller owns.
HResult CRingletCtrl::QueryInterface(const Guid& iid, void** object) {
    if (object == nullptr) {
        return kE_POINTER;
    }
    if (iid == kIID_IUnknown || iid == kIID_IDispatch || iid == GuidFromText(kDispatchIid)) {
        *object = static_cast<IDispatchObject*>(this);
    } else if (iid == kIID_IEventSource) {
        *object = static_cast<IEventSourceObject*>(this);
    } else if (iid == kIID_IOleObjectLite) {
        *object = static_cast<IOleObjectLite*>(this);
    } else if (iid == kIID_IPollPump) {
        *object = static_cast<IPollPumpObject*>(this);
    } else {
        *object = nullptr;
        return kE_NOINTERFACE;
    }
    AddRef();
    return kS_OK;
}

uint32_t CRingletCtrl::AddRef() {
    return ++references_;
}

// The count left is computed before delete this, so no member is read after deletion.
uint32_t CRingletCtrl::Release() {
    const uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

// The result is cleared first, so an error return never carries a stale value. All arguments are
// checked in the first switch before any logic call, so a rejected call has no effect on the
// logic.
HResult CRingletCtrl::Invoke(int32_t dispId, uint16_t kind, Variant* args, uint32_t argCount,
                             Variant* result) {
    if (result != nullptr) {
        VariantClear(*result);
    }
    if (argCount > 0 && args == nullptr) {
        return kE_POINTER;
    }
    Logic& logic = *logic_;
    // Counts must match exactly: MakeCallTo with 3 arguments gets DISP_E_BADPARAMCOUNT.
    auto needArgs = [argCount](uint32_t wanted) { return argCount == wanted; };

    if (dispId == kDispCallStatusCode) {
        // A put takes one integer. Any other kind falls through to the get path, which takes no
        // arguments.
        if ((kind & kDISPATCH_PROPERTYPUT) != 0) {
            int32_t value = 0;
            if (!needArgs(1)) {
                return kDISP_E_BADPARAMCOUNT;
            }
            if (!ArgInteger(args[0], value)) {
                return kDISP_E_TYPEMISMATCH;
            }
            logic.PutCallStatusCode(value);
            return kS_OK;
        }
        if (!needArgs(0)) {
            return kDISP_E_BADPARAMCOUNT;
        }
        SetLong(result, logic.GetCallStatusCode());
        return kS_OK;
    }
    // Every other member must be called as a method or property get, so a put on them is rejected
    // here.
    if ((kind & kDISPATCH_METHOD) == 0 && (kind & kDISPATCH_PROPERTYGET) == 0) {
        return kDISP_E_MEMBERNOTFOUND;
    }

    // Members by their argument shapes.
    std::string first;
    std::string second;
    int32_t number = 0;
    switch (dispId) {
        case kDispAudioTuning:
        case kDispInitComm:
        case kDispDropCall:
        case kDispGetVersion:
        case kDispGetCallFailCode:
        case kDispAnswerCall:
        case kDispUnRegister:
            if (!needArgs(0)) {
                return kDISP_E_BADPARAMCOUNT;
            }
            break;
        case kDispSetProxyServer:
        case kDispSendDtmf:
            if (!needArgs(1)) {
                return kDISP_E_BADPARAMCOUNT;
            }
            if (!ArgText(args[0], first)) {
                return kDISP_E_TYPEMISMATCH;
            }
            break;
        case kDispMakeCallTo:
        case kDispSetUserId:
            if (!needArgs(2)) {
                return kDISP_E_BADPARAMCOUNT;
            }
            if (!ArgText(args[0], first) || !ArgText(args[1], second)) {
                return kDISP_E_TYPEMISMATCH;
            }
            break;
        case kDispSetBandWidth:
            if (!needArgs(1)) {
                return kDISP_E_BADPARAMCOUNT;
            }
            // An integer must also fit int16: 40000 is rejected as a type mismatch, while -32768
            // passes.
            if (!ArgInteger(args[0], number) || number < INT16_MIN || number > INT16_MAX) {
                return kDISP_E_TYPEMISMATCH;
            }
            break;
        default:
            return kDISP_E_MEMBERNOTFOUND;
    }

    // This switch runs only after validation. first, second and number hold the converted
    // arguments.
    switch (dispId) {
        case kDispAudioTuning:
            SetShort(result, logic.AudioTuning());
            break;
        case kDispInitComm:
            SetShort(result, logic.InitComm());
            break;
        case kDispMakeCallTo:
            SetShort(result, logic.MakeCallTo(first, second));
            break;
        case kDispSetProxyServer:
            SetShort(result, logic.SetProxyServer(first));
            break;
        case kDispDropCall:
            SetShort(result, logic.DropCall());
            break;
        case kDispSetUserId:
            SetShort(result, logic.SetUserId(first, second));
            break;
        // The version text is returned as a new BSTR owned by the caller. If allocation fails, the
        // result is reset to VT_EMPTY and E_OUTOFMEMORY is returned.
        case kDispGetVersion:
            if (result != nullptr) {
                result->vt = kVT_BSTR;
                result->bstrVal = BstrFromUtf8(logic.GetVersion());
                if (result->bstrVal == nullptr) {
                    result->vt = kVT_EMPTY;
                    return kE_OUTOFMEMORY;
                }
            }
            break;
        // SendDTMF gives no value back, so the result stays cleared.
        case kDispSendDtmf:
            logic.SendDTMF(first);
            break;
        case kDispGetCallFailCode:
            SetLong(result, logic.GetCallFailCode());
            break;
        case kDispAnswerCall:
            SetLong(result, logic.AnswerCall());
            break;
        case kDispSetBandWidth:
            SetShort(result, logic.SetBandWidth(static_cast<int16_t>(number)));
            break;
        case kDispUnRegister:
            SetShort(result, logic.UnRegister());
            break;
        default:
            break;
    }
    return kS_OK;
}

// The sink gets an added reference that the map holds until Unadvise or destruction. Cookies come
// from a counter that starts at 1. With 16 sinks present, the 17th Advise gets
// CONNECT_E_ADVISELIMIT.
HResult CRingletCtrl::Advise(IDispatchObject* sink, uint32_t* cookie) {
    if (sink == nullptr || cookie == nullptr) {
        return kE_POINTER;
    }
    if (sinks_.size() >= kMaxSinks) {
        return kCONNECT_E_ADVISELIMIT;
    }
    sink->AddRef();
    *cookie = nextCookie_++;
    sinks_[*cookie] = sink;
    return kS_OK;
}

// An unknown or already-used cookie gets CONNECT_E_NOCONNECTION. The entry is erased before
// Release, so code run during that release no longer finds the sink.
HResult CRingletCtrl::Unadvise(uint32_t cookie) {
    const auto it = sinks_.find(cookie);
    if (it == sinks_.end()) {
        return kCONNECT_E_NOCONNECTION;
    }
    IDispatchObject* sink = it->second;
    sinks_.erase(it);
    sink->Release();
    return kS_OK;
}

// The new site is AddRef'd before the old one is released, so passing the same site again never
// drops its count to zero in between. Passing null clears the site.
HResult CRingletCtrl::SetClientSite(IClientSiteObject* site) {
    if (site != nullptr) {
        site->AddRef();
    }
    if (site_ != nullptr) {
        site_->Release();
    }
    site_ = site;
    return kS_OK;
}

// Draining first clears the current expiry from the descriptor. The logic may move its deadline
// while it runs, so the timer is re-armed afterwards. The final Release may delete the control, so
// nothing follows it.
void CRingletCtrl::Dispatch() {
    timer_.Drain();
    // A sink may release the last reference to the control from inside an event.
    AddRef();
    logic_->Dispatch();
    RearmTimer();
    PumpStartupNotices();
    Release();
}

// The code goes out as VT_BYREF|VT_I4 pointing at the caller's variable, so a sink can write a
// value back into it.
void CRingletCtrl::FireCallStateChange(int32_t& code) {
    // A sink may unadvise (or advise) while it is told; tell the ones present now.
    std::vector<IDispatchObject*> sinks;
    for (auto& [cookie, sink] : sinks_) {
        sink->AddRef();
        sinks.push_back(sink);
    }
    for (IDispatchObject* sink : sinks) {
        Variant arg;
        arg.vt = kVT_BYREF | kVT_I4;
        arg.plVal = &code;
        sink->Invoke(kDispOnCallStateChange, kDISPATCH_METHOD, &arg, 1, nullptr);
        sink->Release();
    }
}

// Both BSTRs are freed right after the call, so the site must copy the text if it keeps it.
void CRingletCtrl::StartupFailed(const std::string& text, const std::string& caption) {
    // Shown where the host has a display, and always handed to the host.
    ShowStartupNotice(text, caption);
    if (site_ == nullptr) {
        return;
    }
    BSTR bText = BstrFromUtf8(text);
    BSTR bCaption = BstrFromUtf8(caption);
    site_->ShowNotice(bText, bCaption);
    SysFreeString(bText);
    SysFreeString(bCaption);
}

// The first call creates the window over the engine's tuning session and returns false only if
// creation fails. Later calls show the existing window again.
bool CRingletCtrl::OpenAudioTuning() {
    if (tuningWindow_ == nullptr) {
        tuningWindow_ = OpenAudioTuningWindow(logic_->engine().OpenAudioTuning());
        return tuningWindow_ != nullptr;
    }
    tuningWindow_->Show();
    return true;
}

// With no logic or no next deadline, the timer is disarmed. Otherwise it is armed for the logic's
// next deadline.
void CRingletCtrl::RearmTimer() {
    if (const auto next = logic_ ? logic_->NextDeadline() : std::nullopt) {
        timer_.ArmAt(*next);
    } else {
        timer_.Disarm();
    }
}

}  // namespace ovix::webcall
