// Update packages for the installation tests: written with the packaging tool's writer into
// a temporary program folder, plus a window stand-in that records what the installation
// asked of it.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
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

// Overwrites the uncompressed size that the package declares for the entry `name`, in its
// local header and its central directory entry, leaving the data as it is: what a damaged or
// hostile package announces.
inline void DeclareSize(const std::string& path, const std::string& name, uint32_t size) {
    std::string bytes = ReadFile(path);
    const auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        }
    };
    const auto little = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    int patched = 0;
    for (const auto& [signature, sizeAt, nameLengthAt, nameAt] :
         {std::tuple<std::string, size_t, size_t, size_t>{"PK\x03\x04", 22, 26, 30},
          std::tuple<std::string, size_t, size_t, size_t>{"PK\x01\x02", 24, 28, 46}}) {
        for (size_t at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 4)) {
            if (bytes.compare(at + nameAt, name.size(), name) == 0 &&
                little(at + nameLengthAt) == name.size()) {
                put(at + sizeAt);
                ++patched;
            }
        }
    }
    ASSERT_EQ(patched, 2) << name;
    WriteFile(path, bytes);
}

// Replaces every `from` in the package's bytes by `to` of the same length (for names no
// writer would take, such as one holding a zero byte).
inline void ReplaceInPackage(const std::string& path, const std::string& from,
                             const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = ReadFile(path);
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
        bytes.replace(at, from.size(), to);
    }
    WriteFile(path, bytes);
}

inline uint64_t FreeBytes(const std::string& folder) {
    struct statvfs info {};
    EXPECT_EQ(::statvfs(folder.c_str(), &info), 0);
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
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
