// Update packages for the installation tests: written with the packaging tool's writer into
// a temporary program folder, plus a window stand-in that records what the installation
// asked of it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/UpdateInstall.h"
#include "launcher/tests/LauncherFixture.h"
#include "tools/ovixpack/PackageWriter.h"

namespace ovix::launcher::test {

using tools::PackageEntry;

inline PackageEntry File(std::string name, std::string data, uint32_t unixMode = S_IFREG | 0644) {
    return {std::move(name), std::move(data), unixMode, false, 0, 6};
}
inline PackageEntry DosFile(std::string name, std::string data, std::time_t modified = 0) {
    return {std::move(name), std::move(data), 0, false, modified, 6};
}
inline PackageEntry Folder(std::string name) {
    return {std::move(name), "", S_IFDIR | 0755, true, 0, 0};
}
inline PackageEntry Link(std::string name, std::string target) {
    return {std::move(name), std::move(target), S_IFLNK | 0777, false, 0, 0};
}

inline void WritePackage(const std::string& path, const std::vector<PackageEntry>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    tools::CPackageWriter writer;
    ASSERT_TRUE(writer.Open(path));
    for (const PackageEntry& entry : entries) {
        ASSERT_TRUE(writer.Add(entry)) << entry.name;
    }
    ASSERT_TRUE(writer.Close());
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every path below `folder`, relative, sorted ("a", "sub", "sub/b").
inline std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        paths.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

class CRecordingView : public IUpdateWindowView {
public:
    std::vector<int> positions;
    std::string notice;
    int repaints = 0;
    bool runDisabled = false;
    bool hidden = false;
    bool ended = false;

    void RepaintNow() override { ++repaints; }
    void SetNoticeText(const std::string& text) override { notice = text; }
    void SetProgressPos(int position) override { positions.push_back(position); }
    void DisableRun() override { runDisabled = true; }
    void HideWindow() override { hidden = true; }
    void EndWindow() override { ended = true; }
};

}  // namespace ovix::launcher::test
