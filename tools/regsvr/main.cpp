// regsvr: registers or unregisters an in-process module by calling its own exports.
//   regsvr MODULE        DllRegisterServer
//   regsvr -u MODULE     DllUnregisterServer
// Exit status 0 on success; the result is printed either way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/automation/InProcessModule.h"

using namespace ovix::platform;

int main(int argc, char** argv) {
    bool unregister = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (path == nullptr && argv[i][0] != '-') {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: regsvr [-u] MODULE\n");
        return 2;
    }
    char* absolute = ::realpath(path, nullptr);
    if (absolute == nullptr) {
        std::fprintf(stderr, "regsvr: %s: no such module\n", path);
        return 1;
    }
    CInProcModule module;
    const bool loaded = module.Load(absolute);
    std::free(absolute);
    if (!loaded) {
        std::fprintf(stderr, "regsvr: %s: %s\n", path, module.Error().c_str());
        return 1;
    }
    const HResult result = unregister ? module.UnregisterServer() : module.RegisterServer();
    std::printf("%s %s: 0x%08X %s\n", unregister ? "DllUnregisterServer" : "DllRegisterServer",
                path, static_cast<unsigned>(result), DescribeHResult(result));
    return result == kS_OK ? 0 : 1;
}
