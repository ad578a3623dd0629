// Named objects on the system's own mutexes and events (Windows): existence across handles
// and processes, one namespace for both kinds, names the namespace would misread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/ipc/NamedEvent.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/NamedObject.h"
#include "platform/sys/ProcessHandle.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/ProgramStart.h"
#include "platform/sys/ProgramSuffix.h"

namespace ovix::platform {
namespace {

// A name no other run of the tests uses.
std::string UniqueName(const char* what) {
    // The steady clock's tick count makes the suffix, giving names such as
    // "ovix-test-mutex-123456789".
    return std::string("ovix-test-") + what + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Polls up to 200 times, 50 ms apart, so another process has about 10 s to make Exists reach the
// wanted answer.
bool BecomesPresent(const std::string& name, bool present) {
    for (int i = 0; i < 200; ++i) {
        if (CNamedObject::Exists(name) == present) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(KernelObjectTest, ExistsWhileAnyHandleHoldsIt) {
    const std::string name = UniqueName("mutex");
    // kAbsent, not kUnknown: the name is valid and the store answers.
    EXPECT_EQ(CNamedObject::State(name), CNamedObject::ObjectState::kAbsent);
    CNamedMutex first = CNamedMutex::Create(name);
    ASSERT_TRUE(first.IsValid());
    EXPECT_FALSE(first.AlreadyExisted());
    CNamedMutex second = CNamedMutex::Create(name);
    ASSERT_TRUE(second.IsValid());
    EXPECT_TRUE(second.AlreadyExisted());
    // The second handle still holds the object, so it outlives its creator's handle.
    first.Close();
    EXPECT_TRUE(CNamedMutex::Exists(name));
    second.Close();
    EXPECT_FALSE(CNamedMutex::Exists(name));
}

TEST(KernelObjectTest, EventOpensOnlyWhileItExistsAndSharesTheNamespace) {
    const std::string name = UniqueName("event");
    // Open gives no handle before anything has created the name.
    EXPECT_FALSE(CNamedEvent::Open(name).IsValid());
    CNamedEvent event = CNamedEvent::Create(name);
    ASSERT_TRUE(event.IsValid());
    EXPECT_FALSE(event.AlreadyExisted());
    EXPECT_TRUE(CNamedEvent::Open(name).IsValid());
    EXPECT_TRUE(CNamedObject::Exists(name));  // seen through a mutex's eyes too
    // A mutex created on an event's name opens that event, so AlreadyExisted is true.
    CNamedMutex sameName = CNamedMutex::Create(name);
    ASSERT_TRUE(sameName.IsValid());
    EXPECT_TRUE(sameName.AlreadyExisted());
    event.Close();
    EXPECT_TRUE(CNamedObject::Exists(name));  // the mutex handle holds the event
    sameName.Close();
    EXPECT_FALSE(CNamedObject::Exists(name));
}

TEST(KernelObjectTest, NamesTheNamespaceWouldMisreadGiveNoHandle) {
    // Each name is refused before any object is touched: empty, with a namespace prefix, 201 bytes
    // long, or with a newline. State then says kUnknown, not kAbsent.
    for (const std::string& name :
         {std::string(), std::string("Global\\ovix"), std::string(201, 'a'), std::string("a\nb")}) {
        EXPECT_FALSE(CNamedMutex::Create(name).IsValid()) << name;
        EXPECT_EQ(CNamedObject::State(name), CNamedObject::ObjectState::kUnknown) << name;
    }
    // The refused names leave the store usable.
    EXPECT_TRUE(CNamedObject::StoreUsable());
}

TEST(KernelObjectTest, AnotherProgramsObjectIsSeenUntilItEnds) {
    const std::string name = UniqueName("held");
    const std::string holder =
        ProgramFolder() + "\\ovix_object_holder" + std::string(kProgramSuffix);
    for (const char* kind : {"mutex", "event"}) {
        CProcessHandle process;
        ASSERT_TRUE(
            StartProgramWithArguments(holder, "", ShowCommand::kHide, &process, {kind, name}));
        // The holder needs time to start and create the object before it is seen.
        EXPECT_TRUE(BecomesPresent(name, true)) << kind;
        CNamedMutex mine = CNamedMutex::Create(name);
        EXPECT_TRUE(mine.AlreadyExisted()) << kind;
        mine.Close();
        // Killing, not a requested stop, checks that the system drops a dead program's handles
        // without Close.
        ASSERT_TRUE(process.Kill());
        ASSERT_EQ(process.Wait(30000), WaitResult::kExited);
        // The system drops a killed program's handles: the object is gone with it.
        EXPECT_TRUE(BecomesPresent(name, false)) << kind;
    }
}

}  // namespace
}  // namespace ovix::platform
