/*
 * Keeps the handle ownership rules of CNamedObject: a handle is released only through Close, which
 * runs on destruction and before a move assignment overwrites it. A moved-from object is left
 * invalid with AlreadyExisted() false, so its own destructor does nothing.
 */
#include "platform/ipc/NamedObject.h"

#include <utility>

namespace ovix::platform {

CNamedObject::CNamedObject(std::intptr_t handle, std::string path, std::string guardPath,
                           bool alreadyExisted)
    : handle_(handle),
      path_(std::move(path)),
      guardPath_(std::move(guardPath)),
      alreadyExisted_(alreadyExisted) {}

CNamedObject::~CNamedObject() {
    Close();
}

// The source gets kNoHandle, so two objects never close the same handle.
CNamedObject::CNamedObject(CNamedObject&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      path_(std::move(other.path_)),
      guardPath_(std::move(other.guardPath_)),
      alreadyExisted_(std::exchange(other.alreadyExisted_, false)) {}

CNamedObject& CNamedObject::operator=(CNamedObject&& other) noexcept {
    if (this != &other) {
        // The handle this object held is released first, and its object may vanish if that was its
        // last handle. The self check keeps a self-move from closing the handle it would then take
        // over.
        Close();
        handle_ = std::exchange(other.handle_, kNoHandle);
        path_ = std::move(other.path_);
        guardPath_ = std::move(other.guardPath_);
        alreadyExisted_ = std::exchange(other.alreadyExisted_, false);
    }
    return *this;
}

bool CNamedObject::Exists(std::string_view name) {
    // kUnknown counts as absent here; callers that must tell the two apart use State.
    return State(name) == ObjectState::kPresent;
}

}  // namespace ovix::platform
