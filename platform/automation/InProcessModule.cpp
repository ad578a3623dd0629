/*
 * Loads one shared library per instance with dlopen, then looks each export up by name through
 * dlsym on every call and calls it with the signatures from the object header; nothing is cached.
 * The library is closed only after its DllCanUnloadNow export returns S_OK, through UnloadIfUnused
 * or the destructor, so a module without that export stays mapped. LookUpInProcServer reads the
 * registry file in two steps, ProgID to class id and then class id to module path.
 */
#include "platform/automation/InProcessModule.h"

#include <dlfcn.h>

#include "platform/automation/AutomationRegistry.h"
#include "platform/sys/ProfileFile.h"

namespace ovix::platform {

CInProcModule::~CInProcModule() {
    // A module may still have live objects when its loader goes away; leaving it mapped is
    // the safe side (the process is about to end in that case).
    if (handle_ != nullptr && CanUnloadNow() == kS_OK) {
        ::dlclose(handle_);
    }
}

bool CInProcModule::Load(const std::string& path) {
    // One module per instance: a second Load fails and leaves the loaded one in place.
    if (handle_ != nullptr) {
        error_ = "a module is already loaded";
        return false;
    }
    // Only absolute paths are accepted, so dlopen never looks for the name in its library search
    // path or the working directory.
    if (path.empty() || path.front() != '/') {
        error_ = "the module path is not absolute";
        return false;
    }
    // RTLD_NOW makes a missing dependency fail here rather than at the first call. RTLD_LOCAL
    // keeps the module's symbols from being used to resolve libraries loaded later.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return false;
    }
    return true;
}

void* CInProcModule::Symbol(const char* name) {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

HResult CInProcModule::GetClassObject(const Guid& classId, const Guid& iid, void** object) {
    if (object == nullptr) {
        return kE_POINTER;
    }
    *object = nullptr;
    auto* fn = reinterpret_cast<DllGetClassObjectFn>(Symbol("DllGetClassObject"));
    if (fn == nullptr) {
        // A module that is not loaded gives CLASS_E_CLASSNOTAVAILABLE. A loaded module without the
        // export gives E_FAIL.
        return handle_ == nullptr ? kCLASS_E_CLASSNOTAVAILABLE : kE_FAIL;
    }
    return fn(&classId, &iid, object);
}

HResult CInProcModule::CanUnloadNow() {
    auto* fn = reinterpret_cast<DllCanUnloadNowFn>(Symbol("DllCanUnloadNow"));
    return fn != nullptr ? fn() : kE_FAIL;
}

HResult CInProcModule::RegisterServer() {
    auto* fn = reinterpret_cast<DllRegisterServerFn>(Symbol("DllRegisterServer"));
    return fn != nullptr ? fn() : kE_FAIL;
}

HResult CInProcModule::UnregisterServer() {
    auto* fn = reinterpret_cast<DllUnregisterServerFn>(Symbol("DllUnregisterServer"));
    return fn != nullptr ? fn() : kE_FAIL;
}

bool CInProcModule::UnloadIfUnused() {
    if (handle_ == nullptr) {
        return true;
    }
    if (CanUnloadNow() != kS_OK) {
        return false;
    }
    ::dlclose(handle_);
    // Cleared so that Load may be called again and the destructor does not close the library a
    // second time.
    handle_ = nullptr;
    return true;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

HResult LookUpInProcServer(const std::string& registryFile, std::string_view progId,
                           InProcServerEntry& entry) {
    if (registryFile.empty() || progId.empty()) {
        return kCO_E_CLASSSTRING;
    }
    const std::string classId = GetProfileString(registryFile, progId, "CLSID", "");
    if (classId.empty()) {
        return kCO_E_CLASSSTRING;
    }
    if (!IsClassIdText(classId)) {
        return kREGDB_E_READREGDB;
    }
    const std::string section = "CLSID\\" + classId;
    const std::string module = GetProfileString(registryFile, section, "InprocServer32", "");
    if (module.empty()) {
        return kREGDB_E_CLASSNOTREG;
    }
    // The entry is written only here, so on any error it keeps what the caller put in it.
    entry.classId = classId;
    entry.modulePath = module;
    entry.threadingModel = GetProfileString(registryFile, section, "ThreadingModel", "");
    return kS_OK;
}

}  // namespace ovix::platform
