// The test build of the module runs its engine on the recording stand-in client. A test may
// make the client's creation fail (RINGLET_TEST_CREATE_CLIENT=<result>) to see the start-up
// failure path through a host.
#include <cstdlib>

#include "webcall/control/RingletPlatform.h"
#include "webcall/tests/FakeRtcClient.h"

namespace ovix::webcall {

std::unique_ptr<IRtcPlatform> CreateRingletPlatform() {
    auto platform = std::make_unique<testing::CFakeRtcPlatform>();
    // Two devices of each kind, as a tuning dialog would list them.
    platform->inDevices = {"Test microphone 1", "Test microphone 2"};
    platform->outDevices = {"Test speaker 1", "Test speaker 2"};
    if (const char* result = std::getenv("RINGLET_TEST_CREATE_CLIENT")) {
        platform->log.results["CreateClient"] =
            static_cast<RtcResult>(std::strtoul(result, nullptr, 0));
    }
    return platform;
}

}  // namespace ovix::webcall
