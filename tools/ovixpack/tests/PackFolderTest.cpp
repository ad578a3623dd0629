// The package tool refuses, before writing anything, a source folder whose package the launcher
// would not install whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ovixpack/PackageWriter.h"

namespace ovix::tools {
namespace {

namespace fs = std::filesystem;

// Makes a fresh folder under the system temp folder; mkdtemp fills in the six X's in place, and
// Path() is empty if it fails.
class CTempFolder {
public:
    CTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "ovixpack-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    // Removes the whole tree and ignores errors, so each case starts from an empty folder.
    ~CTempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Parent folders are created first, so nested names such as "sub/b.so" can be written.
void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PackFolderTest, SourcesThatWouldNotInstallWholeAreRefusedBeforeWriting) {
    // 70 KiB, larger than the 64 KiB plus one byte that the second test shows is refused for a
    // source control file.
    const std::string longNotice(70 * 1024, 'n');
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to the source folder
        std::string control;             // what --patch adds; empty: nothing
        // Whether PackFolder should succeed and leave a package behind.
        bool packed;
    };
    const std::string patch = ControlFileText(13, "", "", "new calls");
    const Case cases[] = {
        {"plain files and the control file from --patch", {"a.dll", "sub/b.so"}, patch, true},
        {"the source folder's own control file alone", {"a.dll", "conupdate.cfg"}, "", true},
        {"a name with a colon", {"a.dll", "notes: 2024.txt"}, patch, false},
        {"a name with a backslash", {"a\\b.dll"}, patch, false},
        {"a name with a control character", {"a\x01.dll"}, patch, false},
        {"a name that is no UTF-8", {"\xFF.dll"}, patch, false},
        {"the source's control file and --patch", {"a.dll", "conupdate.cfg"}, patch, false},
        {"two control files in two letter cases", {"conupdate.cfg", "CONUPDATE.CFG"}, "", false},
        {"a notice over the limit", {"a.dll"}, ControlFileText(13, "", "", longNotice), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempFolder base;
        ASSERT_FALSE(base.Path().empty());
        for (const std::string& file : c.files) {
            // A source "conupdate.cfg" holds the valid patch text, so only its presence alongside
            // --patch, not its content, decides the outcome.
            Write(base.Path() + "/source/" + file, file == "conupdate.cfg" ? patch : "data");
        }
        const std::string package = base.Path() + "/update.ovix";
        EXPECT_EQ(PackFolder(base.Path() + "/source", "ovix", c.control, package, 6), c.packed);
        EXPECT_EQ(fs::exists(package), c.packed) << "a refused source leaves no package";
    }
}

TEST(PackFolderTest, ASourceControlFileOverTheLimitIsRefused) {
    CTempFolder base;
    // The mixed-case name must still be recognised as the control file for the size limit to
    // apply.
    Write(base.Path() + "/source/ConUpdate.cfg", std::string(64 * 1024 + 1, 'x'));
    EXPECT_FALSE(PackFolder(base.Path() + "/source", "ovix", "", base.Path() + "/p.ovix", 6));
    EXPECT_FALSE(fs::exists(base.Path() + "/p.ovix"));
}

TEST(PackFolderTest, ATopLevelFolderTheLauncherRefusesIsRefused) {
    CTempFolder base;
    Write(base.Path() + "/source/a.dll", "a");
    // A parent-folder name, a drive-like name and a name with a line break; each must be refused
    // and leave no p.ovix.
    for (const char* top : {"..", "C:", "a\nb"}) {
        EXPECT_FALSE(PackFolder(base.Path() + "/source", top, "", base.Path() + "/p.ovix", 6))
            << top;
        EXPECT_FALSE(fs::exists(base.Path() + "/p.ovix"));
    }
}

}  // namespace
}  // namespace ovix::tools
