// The stack's callbacks. The stack makes them from inside linphone_core_iterate; they only
// turn what happened into events on the link's queue (the link is the callbacks' user data).
#pragma once

#include <linphone/core.h>

namespace ovix::webcall {

// Sets every callback the client listens to on `callbacks`.
void ConnectCoreCallbacks(LinphoneCoreCbs* callbacks);

}  // namespace ovix::webcall
