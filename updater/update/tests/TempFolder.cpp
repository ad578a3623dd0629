#include "updater/update/tests/TempFolder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ovix::updater::testing {

CTempFolder::CTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovix-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

CTempFolder::~CTempFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
        std::filesystem::remove_all(path_, ignored);
    }
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string ControlFile(int patch, int launcher) {
    return "<upcontrol>\r\n  <patch version=\"" + std::to_string(patch) + "\"/>\r\n  <ovix>" +
           std::to_string(launcher) + "</ovix>\r\n</upcontrol>\r\n";
}

}  // namespace ovix::updater::testing
