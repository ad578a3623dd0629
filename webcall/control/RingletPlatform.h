// The client platform the module's engine runs on: the real SIP stack in libRinglet.so, a
// recording stand-in in the test build of the module.
#pragma once

#include <memory>

#include "webcall/engine/RtcClient.h"

namespace ovix::webcall {

std::unique_ptr<IRtcPlatform> CreateRingletPlatform();

}  // namespace ovix::webcall
