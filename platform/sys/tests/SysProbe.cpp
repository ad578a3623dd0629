// A program for the program-start tests: it writes what it was started with into
// "probe.txt" beside itself (its own folder, the show command, its working folder, then each
// argument on a line) and ends with exit code 7. With "--wait" first it waits a minute instead,
// to be ended from outside.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/sys/ProgramFolder.h"
#include "platform/sys/ReplaceFile.h"
#include "platform/sys/Utf8Path.h"

int main(int argc, char** argv) {
    using namespace ovix::platform;
    if (argc > 1 && std::string_view(argv[1]) == "--wait") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    const char* show = std::getenv("OVIX_SHOW_COMMAND");
    std::error_code error;
    std::string report = ProgramFolder() + "\n" + (show != nullptr ? show : "-") + "\n" +
                         Utf8FromPath(std::filesystem::current_path(error)) + "\n";
    for (int i = 1; i < argc; ++i) {
        report += std::string(argv[i]) + "\n";
    }
    const std::string file = Utf8FromPath(PathFromUtf8(ProgramFolder()) / "probe.txt");
    return ReplaceFileContents(file, report, 0644) ? 7 : 1;
}
