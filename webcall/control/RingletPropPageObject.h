// The control's property page as an in-process object: what the class factory of the page's
// class id hands out. Its caption and size are known everywhere; the page itself (the Qt
// widget) is made when a host activates it where a display exists.
//
// Threading: the host's thread only, like the control.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/automation/InProcessObject.h"
#include "webcall/control/ui/ControlWindows.h"

namespace ovix::webcall {

class CRingletPropPageObject final : public platform::IPropertyPageObject {
public:
    CRingletPropPageObject();

    platform::HResult QueryInterface(const platform::Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    platform::HResult GetPageInfo(BSTR* title, int32_t* width, int32_t* height) override;
    platform::HResult Activate() override;
    platform::HResult Deactivate() override;
    // Nothing on the page edits a property: never dirty, nothing to apply.
    platform::HResult IsPageDirty() override { return platform::kS_FALSE; }
    platform::HResult Apply() override { return platform::kS_OK; }

    // Live pages in this process, for DllCanUnloadNow.
    static int LiveObjects();

private:
    ~CRingletPropPageObject();

    uint32_t references_ = 1;
    std::unique_ptr<IControlWindow> window_;
};

}  // namespace ovix::webcall
