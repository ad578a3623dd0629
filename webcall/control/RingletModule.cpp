// The module's four exports: the class factories of the Dialhost control and of its property
// page, the unload check, and self-registration into the registry file.
#include <atomic>

#include "platform/automation/AutomationRegistry.h"
#include "platform/automation/InProcessModule.h"
#include "webcall/control/DialhostIds.h"
#include "webcall/control/DialhostRegistration.h"
#include "webcall/control/RingletCtrl.h"
#include "webcall/control/RingletPlatform.h"
#include "webcall/control/RingletPropPageObject.h"
#include "webcall/control/ui/StartupNotice.h"

// Exported as unmangled C names with default visibility, so the host can find them by symbol.
#define RINGLET_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ovix::platform;
using ovix::webcall::CRingletCtrl;
using ovix::webcall::CRingletPropPageObject;

namespace {

// LockServer adds one on lock and subtracts one on unlock. DllCanUnloadNow requires this to be
// zero.
std::atomic<int> gServerLocks{0};

// Static factories: their references do not keep anything alive. `Create` makes one object
// with one reference, or null.
template <class Create>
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
    // The factories are static globals, so the counts are fixed values and Release never deletes
    // anything.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }

    // *object is null on every failure. The new object starts with one reference and a successful
    // query adds the caller's. The following Release drops the creation's reference, so if the
    // query fails the object is destroyed.
    HResult CreateInstance(IUnknownObject* outer, const Guid& iid, void** object) override {
        if (object == nullptr) {
            return kE_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return kCLASS_E_NOAGGREGATION;
        }
        IUnknownObject* created = Create{}();
        if (created == nullptr) {
            return kE_OUTOFMEMORY;
        }
        const HResult result = created->QueryInterface(iid, object);
        created->Release();  // the query's reference is the caller's
        return result;
    }
    HResult LockServer(bool lock) override {
        gServerLocks += lock ? 1 : -1;
        return kS_OK;
    }
};

// Returns null when the platform cannot be created, which CreateInstance reports as E_OUTOFMEMORY.
// The cast goes through the dispatch base, which is the same pointer the control gives for
// IUnknown.
struct CreateControl {
    IUnknownObject* operator()() const {
        auto platform = ovix::webcall::CreateRingletPlatform();
        if (!platform) {
            return nullptr;
        }
        return static_cast<IDispatchObject*>(new CRingletCtrl(std::move(platform)));
    }
};

struct CreatePropPage {
    IUnknownObject* operator()() const {
        return static_cast<IPropertyPageObject*>(new CRingletPropPageObject);
    }
};

CRingletClassFactory<CreateControl> gControlFactory;
CRingletClassFactory<CreatePropPage> gPropPageFactory;

}  // namespace

// An unknown class id gets CLASS_E_CLASSNOTAVAILABLE. A known one is answered by its factory's
// QueryInterface, which grants only IUnknown and IClassFactory.
RINGLET_EXPORT HResult DllGetClassObject(const Guid* classId, const Guid* iid, void** object) {
    if (classId == nullptr || iid == nullptr || object == nullptr) {
        return kE_POINTER;
    }
    *object = nullptr;
    if (*classId == GuidFromText(ovix::webcall::kControlClsid)) {
        return gControlFactory.QueryInterface(*iid, object);
    }
    if (*classId == GuidFromText(ovix::webcall::kPropPageClsid)) {
        return gPropPageFactory.QueryInterface(*iid, object);
    }
    return kCLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE whenever a control or page is live, a server lock is held, or an application object was
// created.
RINGLET_EXPORT HResult DllCanUnloadNow() {
    // An application object this module created lives until the process ends, and so does
    // the module.
    return CRingletCtrl::LiveObjects() == 0 && CRingletPropPageObject::LiveObjects() == 0 &&
                   gServerLocks.load() == 0 && !ovix::webcall::CreatedApplication()
               ? kS_OK
               : kS_FALSE;
}

// The module path is found from the address of a static in this module, so registration names the
// library holding the factories, not the host executable.
RINGLET_EXPORT HResult DllRegisterServer() {
    return ovix::webcall::RegisterDialhost(AutomationRegistryPath(),
                                           ModulePathOf(reinterpret_cast<void*>(&gControlFactory)));
}

RINGLET_EXPORT HResult DllUnregisterServer() {
    return ovix::webcall::UnregisterDialhost(AutomationRegistryPath());
}
