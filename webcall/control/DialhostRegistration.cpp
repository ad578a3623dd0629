/*
 * Writes and deletes the module's self-registration entries as sections of key/value strings in a
 * profile-style registry file. Small helpers build each section name by joining parts with
 * backslashes. RegisterDialhost records the type library and its two interfaces, then the two
 * classes with their ProgID sections, then the component categories, and stops at the first write
 * that fails. UnregisterDialhost deletes the type-library and interface sections, then the class,
 * implemented-categories and ProgID sections, and leaves the category description sections in
 * place. Each stage reports its own failure code.
 */
#include "webcall/control/DialhostRegistration.h"

#include <cstdio>

#include "platform/automation/InProcessObject.h"
#include "platform/sys/ProfileFile.h"
#include "webcall/control/DialhostIds.h"

namespace ovix::webcall {

using platform::DeleteProfileSection;
using platform::HResult;
using platform::WriteProfileString;

namespace {

// CategoryDescription cuts stored category descriptions to this length.
constexpr size_t kMaxCategoryDescription = 127;

// Writes the pairs in list order into one section. The first failed write ends the loop, so later
// pairs are not written and earlier ones stay in the file.
bool WriteAll(const std::string& file, const std::string& section,
              std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [key, value] : values) {
        if (!WriteProfileString(file, section, key, value)) {
            return false;
        }
    }
    return true;
}

// Uppercase hex with a 0x prefix: 42 becomes "0x2A". The longest result, "0xFFFFFFFF", is 10
// characters plus the terminator, which fits the 16-byte buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// One section for the library under its id and version, then one section per interface. Both
// interfaces point back at the same library id and version. Only the dispatch interface is flagged
// hidden. Because the writes are joined with &&, a failed section skips every section after it.
bool RegisterTypeLibrary(const std::string& file, const std::string& modulePath) {
    return WriteAll(file, TypeLibSection(),
                    {{"Name", kLibName},
                     {"HelpString", kLibHelpString},
                     {"LCID", kLibLocale},
                     {"HelpFile", kLibHelpFile},
                     {"Library", modulePath}}) &&
           WriteAll(file, InterfaceSection(kDispatchIid),
                    {{"Name", kDispatchName},
                     {"HelpString", kDispatchHelp},
                     {"Flags", "hidden,dispatchable"},
                     {"TypeLib", kLibId},
                     {"Version", kLibVersion}}) &&
           WriteAll(file, InterfaceSection(kEventsIid),
                    {{"Name", kEventsName},
                     {"HelpString", kEventsHelp},
                     {"Flags", "dispatchable"},
                     {"TypeLib", kLibId},
                     {"Version", kLibVersion}});
}

// Each class section is followed by a section named by the ProgID alone, which maps the ProgID
// back to the class id. MiscStatus is stored as hex text through Hex. ToolboxBitmap32 appends ",1"
// to the module path, so "m.so" becomes "m.so,1".
bool RegisterClasses(const std::string& file, const std::string& modulePath) {
    return WriteAll(file, ClassSection(kControlClsid),
                    {{"Name", kStringControlTypeName},
                     {"Coclass", kControlCoclass},
                     {"ProgID", kControlProgId},
                     {"InprocServer32", modulePath},
                     {"ThreadingModel", "Apartment"},
                     {"MiscStatus", Hex(kControlMiscStatus)},
                     {"Control", "1"},
                     {"ToolboxBitmap32", modulePath + ",1"},
                     {"TypeLib", kLibId},
                     {"Version", kLibVersion},
                     {"DefaultInterface", kDispatchIid},
                     {"DefaultSource", kEventsIid}}) &&
           WriteProfileString(file, kControlProgId, "CLSID", kControlClsid) &&
           WriteProfileString(file, kControlProgId, "Name", kStringControlTypeName) &&
           WriteAll(file, ClassSection(kPropPageClsid),
                    {{"Name", kStringPropPageTypeName},
                     {"ProgID", kPropPageProgId},
                     {"InprocServer32", modulePath},
                     {"ThreadingModel", "Apartment"}}) &&
           WriteProfileString(file, kPropPageProgId, "CLSID", kPropPageClsid) &&
           WriteProfileString(file, kPropPageProgId, "Name", kStringPropPageTypeName);
}

// Each category gets a description stored under the library's locale key, passed through
// CategoryDescription, so a 200-character text is stored as its first 127. Both category ids are
// then listed as keys with empty values in the control's Implemented Categories section.
bool RegisterCategories(const std::string& file) {
    return WriteProfileString(file, CategorySection(kCategorySafeForScripting), kLibLocale,
                              CategoryDescription(kCategoryScriptingText)) &&
           WriteProfileString(file, CategorySection(kCategorySafeForInitializing), kLibLocale,
                              CategoryDescription(kCategoryInitializingText)) &&
           WriteProfileString(file, ImplementedCategoriesSection(kControlClsid),
                              kCategorySafeForScripting, "") &&
           WriteProfileString(file, ImplementedCategoriesSection(kControlClsid),
                              kCategorySafeForInitializing, "");
}

}  // namespace

// The library id and version are both parts of the section name, for example
// "TypeLib\<id>\<version>".
std::string TypeLibSection() {
    return std::string("TypeLib\\") + kLibId + "\\" + kLibVersion;
}

std::string InterfaceSection(const char* iid) {
    return std::string("Interface\\") + iid;
}

std::string ClassSection(const char* clsid) {
    return std::string("CLSID\\") + clsid;
}

// Built on ClassSection, so it always sits under the control's own class section name.
std::string ImplementedCategoriesSection(const char* clsid) {
    return ClassSection(clsid) + "\\Implemented Categories";
}

std::string CategorySection(const char* catid) {
    return std::string("Component Categories\\") + catid;
}

// substr with a count past the end keeps the whole string. Text of up to 127 chars is returned
// unchanged, and a 130-char text loses its last 3.
std::string CategoryDescription(const std::string& text) {
    return text.substr(0, kMaxCategoryDescription);
}

// An empty file name or module path is reported as a type-library failure before anything is
// written. Because the type library is written first, a failure there leaves no class entries. A
// class or category failure gives SELFREG_E_CLASS. Entries written before a failure are not
// removed.
HResult RegisterDialhost(const std::string& registryFile, const std::string& modulePath) {
    if (registryFile.empty() || modulePath.empty() ||
        !RegisterTypeLibrary(registryFile, modulePath)) {
        return platform::kSELFREG_E_TYPELIB;
    }
    if (!RegisterClasses(registryFile, modulePath) || !RegisterCategories(registryFile)) {
        return platform::kSELFREG_E_CLASS;
    }
    return platform::kS_OK;
}

// An empty file name is reported as a type-library failure. Deletion follows the same order as
// registration: the library and interfaces first, then the classes. The first failed delete ends
// the call, and the sections after it remain.
HResult UnregisterDialhost(const std::string& registryFile) {
    if (registryFile.empty() || !DeleteProfileSection(registryFile, TypeLibSection()) ||
        !DeleteProfileSection(registryFile, InterfaceSection(kDispatchIid)) ||
        !DeleteProfileSection(registryFile, InterfaceSection(kEventsIid))) {
        return platform::kSELFREG_E_TYPELIB;
    }
    // The implemented-categories section is deleted by its own name, apart from its class section.
    // The ProgID sections are named by the bare ProgID, which matches how RegisterClasses wrote
    // them. The "Component Categories" sections are not in this list.
    for (const std::string& section :
         {ClassSection(kControlClsid), ImplementedCategoriesSection(kControlClsid),
          std::string(kControlProgId), ClassSection(kPropPageClsid),
          std::string(kPropPageProgId)}) {
        if (!DeleteProfileSection(registryFile, section)) {
            return platform::kSELFREG_E_CLASS;
        }
    }
    return platform::kS_OK;
}

}  // namespace ovix::webcall
