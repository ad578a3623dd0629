// What the fault proxy does with each connection, in the order connections arrive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovix::tools {

struct FaultStep {
    enum class Kind {
        kPass,     // relays the whole answer
        kCut,      // closes cleanly after `bodyBytes` bytes of the answer's body
        kReset,    // resets the connection after `bodyBytes` body bytes
        kStall,    // stops sending after `bodyBytes` body bytes, keeps the connection open
        kScript,   // answers with `script` itself (no upstream) and closes
        kTrickle,  // relays the header, then the body one byte per `pauseMs` (a slow server)
    };
    Kind kind = Kind::kPass;
    std::int64_t bodyBytes = 0;
    std::string script = {};
    // kScript: when above 0, the script goes out one byte at a time with this pause after
    // each byte (a server that trickles its answer). kTrickle: the pause after each body byte.
    int pauseMs = 0;
};

struct FaultPlan {
    std::vector<FaultStep> steps = {};  // step i for the i-th connection (from 0)
    FaultStep afterwards = {};          // for every connection past the steps

    const FaultStep& StepFor(std::size_t connection) const;
};

// "pass", "cut:N", "reset:N", "stall:N", "trickle:MS" or "script:FILE"; false for anything
// else.
bool ParseFaultStep(const std::string& text, FaultStep* step);

}  // namespace ovix::tools
