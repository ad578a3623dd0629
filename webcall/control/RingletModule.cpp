// The module's four exports: the class factory of the Dialhost control, the unload check, and
// self-registration into the registry file.
#include <atomic>

#include "platform/automation/AutomationRegistry.h"
#include "platform/automation/InProcessModule.h"
#include "webcall/control/DialhostIds.h"
#include "webcall/control/DialhostRegistration.h"
#include "webcall/control/RingletCtrl.h"
#include "webcall/control/RingletPlatform.h"
#include "webcall/control/ui/StartupNotice.h"

#define RINGLET_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ovix::platform;
using ovix::webcall::CRingletCtrl;

namespace {

std::atomic<int> gServerLocks{0};

// One static factory: its references do not keep anything alive.
class CRingletClassFactory final : public IClassFactoryObject {
public:
    HResult QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) {
            return kE_POINTER;
        }
        if (iid == kIID_IUnknown || iid == kIID_IClassFactory) {
            *object = static_cast<IClassFactoryObject*>(this);
            return kS_OK;
        }
        *object = nullptr;
        return kE_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }

    HResult CreateInstance(IUnknownObject* outer, const Guid& iid, void** object) override {
        if (object == nullptr) {
            return kE_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return kCLASS_E_NOAGGREGATION;
        }
        auto platform = ovix::webcall::CreateRingletPlatform();
        if (!platform) {
            return kE_OUTOFMEMORY;
        }
        auto* control = new CRingletCtrl(std::move(platform));
        const HResult result = control->QueryInterface(iid, object);
        control->Release();  // the query's reference is the caller's
        return result;
    }
    HResult LockServer(bool lock) override {
        gServerLocks += lock ? 1 : -1;
        return kS_OK;
    }
};

CRingletClassFactory gFactory;

}  // namespace

RINGLET_EXPORT HResult DllGetClassObject(const Guid* classId, const Guid* iid, void** object) {
    if (classId == nullptr || iid == nullptr || object == nullptr) {
        return kE_POINTER;
    }
    *object = nullptr;
    if (!(*classId == GuidFromText(ovix::webcall::kControlClsid))) {
        return kCLASS_E_CLASSNOTAVAILABLE;
    }
    return gFactory.QueryInterface(*iid, object);
}

RINGLET_EXPORT HResult DllCanUnloadNow() {
    // An application object this module created lives until the process ends, and so does
    // the module.
    return CRingletCtrl::LiveObjects() == 0 && gServerLocks.load() == 0 &&
                   !ovix::webcall::CreatedApplication()
               ? kS_OK
               : kS_FALSE;
}

RINGLET_EXPORT HResult DllRegisterServer() {
    return ovix::webcall::RegisterDialhost(AutomationRegistryPath(),
                                           ModulePathOf(reinterpret_cast<void*>(&gFactory)));
}

RINGLET_EXPORT HResult DllUnregisterServer() {
    return ovix::webcall::UnregisterDialhost(AutomationRegistryPath());
}
