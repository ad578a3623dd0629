/*
 * Pins CLock's codes: Create gives -1 while created, Lock and Unlock give -2 after Destroy, and a
 * re-created lock works again, with try_lock failing while it is held.
 */
#include "agent/core/Lock.h"

#include <gtest/gtest.h>

namespace ovix::agent {
namespace {

TEST(CLockTest, KeepsItsResultCodes) {
    CLock lock;
    EXPECT_EQ(lock.Create(), -1);  // created with the object
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    lock.Destroy();
    EXPECT_EQ(lock.Lock(), -2);
    EXPECT_EQ(lock.Unlock(), -2);
    EXPECT_EQ(lock.Create(), 0);
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_FALSE(lock.try_lock());
    EXPECT_EQ(lock.Unlock(), 0);
}

}  // namespace
}  // namespace ovix::agent
