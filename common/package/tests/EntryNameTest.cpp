// The name rule that the launcher installs by and the package tools build by.
#include "common/package/EntryName.h"

#include <gtest/gtest.h>

#include <string>

namespace ovix::package {
namespace {

// Each case gives a name, its folder flag, the expected place and the expected relative name;
// refused and root entries always expect an empty relative name.
TEST(EntryNameTest, NamesArePlacedOrRefused) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        bool folder;
        EntryPlace place;
        const char* relative;
    };
    // "pkg/" as a folder loses its slash, which leaves "pkg" with no separator, so it is kRoot.
    // "pkg/x/" as a file keeps the slash, so its last component is empty and it is refused.
    const Case cases[] = {
        {"pkg/a.dll", false, EntryPlace::kInstall, "a.dll"},
        {"pkg/sub/a.dll", false, EntryPlace::kInstall, "sub/a.dll"},
        {"pkg/", true, EntryPlace::kRoot, ""},
        {"pkg/sub/", true, EntryPlace::kInstall, "sub"},
        {"pkg/sub/deeper", true, EntryPlace::kInstall, "sub/deeper"},
        {"pkg/\xE7\xAE\x80\xE4\xBD\x93.txt", false, EntryPlace::kInstall,
         "\xE7\xAE\x80\xE4\xBD\x93.txt"},
        {"a.dll", false, EntryPlace::kRoot, ""},
        {"", false, EntryPlace::kRefused, ""},
        {"/etc/passwd", false, EntryPlace::kRefused, ""},
        {"pkg/../x", false, EntryPlace::kRefused, ""},
        {"app/../../x", false, EntryPlace::kRefused, ""},
        {"../x", false, EntryPlace::kRefused, ""},
        {"..", false, EntryPlace::kRefused, ""},
        {"pkg/./x", false, EntryPlace::kRefused, ""},
        {"pkg//x", false, EntryPlace::kRefused, ""},
        {"pkg/x/", false, EntryPlace::kRefused, ""},
        {"C:/x", false, EntryPlace::kRefused, ""},
        {"pkg/C:x", false, EntryPlace::kRefused, ""},
        {"pkg/notes: 2024.txt", false, EntryPlace::kRefused, ""},
        {"pkg\\..\\..\\x", false, EntryPlace::kRefused, ""},
        {"pkg/..\\x", false, EntryPlace::kRefused, ""},
        {"../evil/", true, EntryPlace::kRefused, ""},
        {"/", true, EntryPlace::kRefused, ""},
        {"pkg//", true, EntryPlace::kRefused, ""},
        {"pkg/conupdate.cfg\0txt"s, false, EntryPlace::kRefused, ""},
        {"pkg/a\nb", false, EntryPlace::kRefused, ""},
        {"pkg/a\x1B[2Jb", false, EntryPlace::kRefused, ""},
        {"pkg/a\x7F", false, EntryPlace::kRefused, ""},
        {"pkg/\tsub/", true, EntryPlace::kRefused, ""},
        {"pkg/\xFF.dll", false, EntryPlace::kRefused, ""},
        {"pkg/\xC0\xAF..", false, EntryPlace::kRefused, ""},    // an overlong "/"
        {"pkg/\xED\xA0\x80", false, EntryPlace::kRefused, ""},  // a surrogate
        {"pkg/\xE7\xAE", false, EntryPlace::kRefused, ""},      // cut inside a character
    };
    // PrintToString escapes the name, so a failing case shows which entry failed, control bytes
    // included.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        const EntryTarget target = PlaceEntry(c.name, c.folder);
        EXPECT_EQ(target.place, c.place);
        EXPECT_EQ(target.relative, c.relative);
    }
}

// Either signal alone is enough to make an entry a folder; only a name with neither is a file.
TEST(EntryNameTest, AFolderIsKnownByItsSlashOrItsBit) {
    EXPECT_TRUE(IsFolderEntry("pkg/sub/", false));  // a tool that sets no folder bit
    EXPECT_TRUE(IsFolderEntry("pkg/sub", true));
    EXPECT_FALSE(IsFolderEntry("pkg/sub", false));
}

// The path is checked as "top/" plus path, so "" becomes "top/", whose empty last component makes
// a file refused. "lib/" as a folder becomes "top/lib" and is placed at "lib".
TEST(EntryNameTest, RemovedPathsFollowTheEntryRules) {
    EXPECT_TRUE(IsSafeRelativePath("lib/old.so", false));
    EXPECT_TRUE(IsSafeRelativePath("lib/", true));
    for (const char* path : {"../x", "/etc/passwd", "lib/../../x", "a\\b", "", "C:x"}) {
        EXPECT_FALSE(IsSafeRelativePath(path, false)) << path;
    }
}

// The match needs the same length, so a longer name such as "sub/conupdate.cfg" or
// "xconupdate.cfg" fails before any letters are compared.
TEST(EntryNameTest, TheControlFileIsKnownInAnyLetterCaseAtTheTopOnly) {
    for (const char* name : {"conupdate.cfg", "ConUpdate.CFG", "CONUPDATE.CFG"}) {
        EXPECT_TRUE(IsControlFileEntry(name)) << name;
    }
    for (const char* name : {"sub/conupdate.cfg", "conupdate.cfg.txt", "xconupdate.cfg", ""}) {
        EXPECT_FALSE(IsControlFileEntry(name)) << name;
    }
}

// "\xF4\x90\x80\x80" builds 4, then 0x110, then 0x4400, then 0x110000, which is above 0x10FFFF and
// so is refused.
TEST(EntryNameTest, Utf8IsStrict) {
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));          // cut short
}

}  // namespace
}  // namespace ovix::package
