// The owned descriptor closes exactly once, whoever holds it last.
#include "platform/sys/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <utility>

namespace ovix::platform {
namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFdTest, ClosesOnResetAndDestructionAndHandsOverOnMove) {
    const int first = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(first, 0);
    {
        CUniqueFd owner(first);
        CUniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner.IsValid());  // NOLINT(bugprone-use-after-move): checked on purpose
        EXPECT_EQ(first, moved.Get());

        CUniqueFd assigned;
        assigned = std::move(moved);
        EXPECT_TRUE(IsOpen(first));  // still owned by exactly one holder
        EXPECT_EQ(first, assigned.Get());
    }
    EXPECT_FALSE(IsOpen(first));

    const int second = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(second, 0);
    CUniqueFd owner(second);
    owner.Reset();
    EXPECT_FALSE(owner.IsValid());
    EXPECT_FALSE(IsOpen(second));
}

}  // namespace
}  // namespace ovix::platform
