// A handle to a named kernel object. On Windows it is the system's own mutex or event (in the
// session's namespace). On Linux an object is a file in <runtime>/objects that every handle
// holds a shared advisory lock on; it exists while at least one handle holds its lock. Closing
// the last handle, or the end of the last holding process (a crash included, the kernel drops
// the lock), makes it vanish. Create, open and close take a guard lock on <runtime>/objects.lock,
// so "did it exist" is decided atomically against a concurrent creator in any process or thread;
// that lock is waited for a few seconds at most, after which the call fails.
//
// Mutexes and events share one namespace; the kind only decides what Windows creates (Linux
// does not record it), and a name held by an object of the other kind is opened as that
// object. Waiting on an object is not offered: existence is what the programs use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovix::platform {

enum class NamedObjectKind { kMutex, kEvent };

class CNamedObject {
public:
    CNamedObject() = default;
    ~CNamedObject();
    CNamedObject(CNamedObject&& other) noexcept;
    CNamedObject& operator=(CNamedObject&& other) noexcept;
    CNamedObject(const CNamedObject&) = delete;
    CNamedObject& operator=(const CNamedObject&) = delete;

    // Creates the object or opens the existing one. The handle is invalid on failure (bad
    // name, refused runtime folder, file system error); AlreadyExisted() then is false.
    static CNamedObject CreateOrOpen(std::string_view name,
                                     NamedObjectKind kind = NamedObjectKind::kMutex);
    // Opens the object only while it exists; otherwise the handle is invalid.
    static CNamedObject OpenExisting(std::string_view name,
                                     NamedObjectKind kind = NamedObjectKind::kMutex);
    // Whether the object exists now, without keeping a handle.
    static bool Exists(std::string_view name);
    // The same with a third answer for "cannot tell" (refused runtime folder, guard lock not
    // had in time, file system error), for callers to whom an unseen object is a risk.
    enum class ObjectState { kAbsent, kPresent, kUnknown };
    static ObjectState State(std::string_view name);

    // Whether named objects can be used now: the runtime folder and its objects folder pass
    // their checks and the guard lock is had within its bound. A refusal is said on stderr.
    // Programs that rely on seeing each other's objects check this before anything else.
    static bool StoreUsable();

    bool IsValid() const { return handle_ != kNoHandle; }
    // True when CreateOrOpen found the object already held by another handle.
    bool AlreadyExisted() const { return alreadyExisted_; }
    // Releases this handle; the object vanishes when it was the last one. Safe to repeat.
    void Close();

private:
    // The system's reference: a descriptor on Linux, a HANDLE on Windows.
    static constexpr std::intptr_t kNoHandle = -1;

    CNamedObject(std::intptr_t handle, std::string path, std::string guardPath,
                 bool alreadyExisted);
    static CNamedObject Open(std::string_view name, NamedObjectKind kind, ObjectState* state);

    std::intptr_t handle_ = kNoHandle;
    std::string path_;
    std::string guardPath_;
    bool alreadyExisted_ = false;
};

}  // namespace ovix::platform
