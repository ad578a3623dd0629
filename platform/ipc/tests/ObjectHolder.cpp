// Another program holding a named object, for the tests that look at it from outside:
//   ovix_object_holder mutex|event NAME   creates it, prints "created" or "existed", and holds
//                                         it for a minute or until it is ended.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/ipc/NamedEvent.h"
#include "platform/ipc/NamedMutex.h"

int main(int argc, char** argv) {
    using namespace ovix::platform;
    if (argc != 3) {
        std::fputs("usage: ovix_object_holder mutex|event NAME\n", stderr);
        return 2;
    }
    const bool event = std::string_view(argv[1]) == "event";
    CNamedMutex mutex;
    CNamedEvent namedEvent;
    bool existed = false;
    if (event) {
        namedEvent = CNamedEvent::Create(argv[2]);
        existed = namedEvent.AlreadyExisted();
    } else {
        mutex = CNamedMutex::Create(argv[2]);
        existed = mutex.AlreadyExisted();
    }
    if (!mutex.IsValid() && !namedEvent.IsValid()) {
        std::puts("failed");
        return 1;
    }
    std::puts(existed ? "existed" : "created");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
