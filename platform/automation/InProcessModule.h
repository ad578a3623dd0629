// Loading an in-process automation module (a shared library) and reaching its exports, and the
// registry entries that name such a module for a ProgID:
//   [Dialhost.DialhostCtrl.1]              ProgID -> class id
//   CLSID={7CA5074D-...}
//   [CLSID\{7CA5074D-...}]                 class id -> module
//   InprocServer32=/usr/lib/ovix/libRinglet.so
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/InProcessObject.h"

namespace ovix::platform {

class CInProcModule {
public:
    CInProcModule() = default;
    ~CInProcModule();
    CInProcModule(const CInProcModule&) = delete;
    CInProcModule& operator=(const CInProcModule&) = delete;

    // Loads the library (resolving all its symbols now). False with Error() set on failure.
    bool Load(const std::string& path);
    bool IsLoaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }

    // The exports; a missing export gives E_FAIL (and CLASS_E_CLASSNOTAVAILABLE for the class
    // object when the module is not loaded).
    HResult GetClassObject(const Guid& classId, const Guid& iid, void** object);
    HResult CanUnloadNow();
    HResult RegisterServer();
    HResult UnregisterServer();

    // Unloads when the module says it may be (DllCanUnloadNow gives S_OK); true when unloaded.
    bool UnloadIfUnused();

private:
    void* Symbol(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

// Path of the shared library (or program) that holds `address`; empty when unknown.
std::string ModulePathOf(const void* address);

struct InProcServerEntry {
    std::string classId;
    std::string modulePath;
    std::string threadingModel;
};

// Looks the ProgID up in the registry file. S_OK; CO_E_CLASSSTRING when the ProgID is absent;
// REGDB_E_READREGDB when its class id is not a GUID; REGDB_E_CLASSNOTREG when the class has
// no in-process module.
HResult LookUpInProcServer(const std::string& registryFile, std::string_view progId,
                           InProcServerEntry& entry);

}  // namespace ovix::platform
