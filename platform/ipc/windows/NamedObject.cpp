#include "platform/ipc/NamedObject.h"

#include <windows.h>

#include "platform/sys/windows/WideText.h"

namespace ovix::platform {
namespace {

// A name the session's namespace takes as one plain name: a backslash would name another
// namespace ("Global\..."), and the system's limit is MAX_PATH.
bool IsValidObjectName(std::string_view name) {
    constexpr std::size_t kMaxNameLength = 200;
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    for (const char c : name) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

std::intptr_t Keep(HANDLE handle) {
    return handle != nullptr ? reinterpret_cast<std::intptr_t>(handle) : -1;
}

// A handle on whatever object holds the name, of either kind; null when none does.
HANDLE OpenEitherKind(const std::wstring& name, NamedObjectKind kind) {
    const bool event = kind == NamedObjectKind::kEvent;
    HANDLE handle = event ? ::OpenEventW(SYNCHRONIZE, FALSE, name.c_str())
                          : ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (handle == nullptr && ::GetLastError() == ERROR_INVALID_HANDLE) {
        // The name is held by an object of the other kind.
        handle = event ? ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())
                       : ::OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    }
    return handle;
}

}  // namespace

CNamedObject CNamedObject::CreateOrOpen(std::string_view name, NamedObjectKind kind) {
    if (!IsValidObjectName(name)) {
        return {};
    }
    const std::wstring wide = WideFromUtf8(name);
    // The mutex is not owned: only its existence counts, and ownership would tie it to a thread.
    HANDLE handle = kind == NamedObjectKind::kEvent
                        ? ::CreateEventW(nullptr, TRUE, FALSE, wide.c_str())
                        : ::CreateMutexW(nullptr, FALSE, wide.c_str());
    const DWORD error = ::GetLastError();
    if (handle != nullptr) {
        return CNamedObject(Keep(handle), {}, {}, error == ERROR_ALREADY_EXISTS);
    }
    if (error == ERROR_INVALID_HANDLE) {
        // An object of the other kind holds the name: it is the object, and it existed.
        if (HANDLE other = OpenEitherKind(wide, kind); other != nullptr) {
            return CNamedObject(Keep(other), {}, {}, true);
        }
    }
    return {};
}

CNamedObject CNamedObject::OpenExisting(std::string_view name, NamedObjectKind kind) {
    ObjectState state = ObjectState::kUnknown;
    return Open(name, kind, &state);
}

CNamedObject CNamedObject::Open(std::string_view name, NamedObjectKind kind, ObjectState* state) {
    *state = ObjectState::kUnknown;
    if (!IsValidObjectName(name)) {
        return {};
    }
    HANDLE handle = OpenEitherKind(WideFromUtf8(name), kind);
    if (handle == nullptr) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
            *state = ObjectState::kAbsent;
        }
        return {};
    }
    *state = ObjectState::kPresent;
    return CNamedObject(Keep(handle), {}, {}, true);
}

CNamedObject::ObjectState CNamedObject::State(std::string_view name) {
    ObjectState state = ObjectState::kUnknown;
    Open(name, NamedObjectKind::kMutex, &state);
    return state;
}

bool CNamedObject::StoreUsable() {
    return true;  // the system's own namespace needs no folder of ours
}

void CNamedObject::Close() {
    if (handle_ != kNoHandle) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = kNoHandle;
    }
    alreadyExisted_ = false;
}

}  // namespace ovix::platform
