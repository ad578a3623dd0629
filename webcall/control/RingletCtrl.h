// The Dialhost control as an in-process object: reference counting and interface queries,
// the dispatch interface _DDialhost (arguments converted from BSTR to UTF-8 in one place), the
// event interface _DDialhostEvents through advised sinks, the client site, and one timer
// descriptor for the host's poll loop. The behaviour itself is CDialhostLogic's.
//
// Threading: the host's thread only (apartment threading); nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/automation/InProcessObject.h"
#include "platform/sys/TimerFd.h"
#include "webcall/control/DialhostLogic.h"
#include "webcall/control/ui/ControlWindows.h"
#include "webcall/engine/CallEngine.h"

namespace ovix::webcall {

class CRingletCtrl final : public platform::IDispatchObject,
                           public platform::IEventSourceObject,
                           public platform::IOleObjectLite,
                           public platform::IPollPumpObject,
                           private IDialhostOutlet {
public:
    using Logic = CDialhostLogic<CCallEngine, ICallStatusSink>;

    explicit CRingletCtrl(std::unique_ptr<IRtcPlatform> platform);

    // IUnknownObject (one implementation for every base).
    platform::HResult QueryInterface(const platform::Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IDispatchObject
    platform::HResult Invoke(int32_t dispId, uint16_t kind, platform::Variant* args,
                             uint32_t argCount, platform::Variant* result) override;
    // IEventSourceObject
    platform::HResult Advise(platform::IDispatchObject* sink, uint32_t* cookie) override;
    platform::HResult Unadvise(uint32_t cookie) override;
    // IOleObjectLite
    platform::HResult SetClientSite(platform::IClientSiteObject* site) override;
    // IPollPumpObject
    int PollDescriptor() override { return timer_.Descriptor(); }
    void Dispatch() override;

    Logic& logic() { return *logic_; }
    const std::string& WindowText() const { return windowText_; }
    bool IsModified() const { return modified_; }

    // Live controls in this process, for DllCanUnloadNow.
    static int LiveObjects();

private:
    ~CRingletCtrl();

    // IDialhostOutlet
    void FireCallStateChange(int32_t& code) override;
    void StartupFailed(const std::string& text, const std::string& caption) override;
    void SetWindowText(const std::string& text) override { windowText_ = text; }
    void SetModified() override { modified_ = true; }
    bool OpenAudioTuning() override;

    void RearmTimer();

    uint32_t references_ = 1;
    std::unique_ptr<IRtcPlatform> platform_;  // outlives the engine inside logic_
    platform::CTimerFd timer_;
    std::unique_ptr<Logic> logic_;
    std::unique_ptr<IControlWindow> tuningWindow_;  // goes before the engine it uses
    std::map<uint32_t, platform::IDispatchObject*> sinks_;
    uint32_t nextCookie_ = 1;
    platform::IClientSiteObject* site_ = nullptr;
    std::string windowText_;
    bool modified_ = false;
};

}  // namespace ovix::webcall
