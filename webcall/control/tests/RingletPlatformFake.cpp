// The test build of the module runs its engine on the recording stand-in client.
#include "webcall/control/RingletPlatform.h"
#include "webcall/tests/FakeRtcClient.h"

namespace ovix::webcall {

std::unique_ptr<IRtcPlatform> CreateRingletPlatform() {
    return std::make_unique<testing::CFakeRtcPlatform>();
}

}  // namespace ovix::webcall
