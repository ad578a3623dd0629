// Registration through the module's own exports: what lands in the registry file, what
// unregistration removes and what it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/automation/AutomationRegistry.h"
#include "platform/automation/InProcessModule.h"
#include "platform/bstr/BstrText.h"
#include "platform/sys/ProfileFile.h"
#include "webcall/control/DialhostIds.h"
#include "webcall/control/DialhostRegistration.h"

namespace ovix::webcall {
namespace {

namespace fs = std::filesystem;
using platform::GetProfileString;

// Gives each test its own folder named by process id and test name, points OVIX_CONFIG_DIR at it,
// and only then reads the registry path and loads the module, so registration writes into that
// folder.
class RegistrationTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("ringlet-reg-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same process id and name.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv("OVIX_CONFIG_DIR", folder_.c_str(), 1);
        registry_ = platform::AutomationRegistryPath();
        ASSERT_TRUE(module_.Load(RINGLET_TEST_MODULE)) << module_.Error();
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Get(const std::string& section, const std::string& key) {
        // "<missing>" is the default, so an absent key can be told from a key with an empty value.
        return GetProfileString(registry_, section, key, "<missing>");
    }

    fs::path folder_;
    std::string registry_;
    platform::CInProcModule module_;
};

TEST_F(RegistrationTest, RegisterWritesTheLibraryClassesAndCategoriesAndUnregisterKeepsCategories) {
    // A category description longer than 127 characters is cut.
    EXPECT_EQ(CategoryDescription(std::string(300, 'x')).size(), 127u);

    ASSERT_EQ(module_.RegisterServer(), 0);
    // The registry keeps the resolved path, which is compared below without resolving the stored
    // value.
    const std::string module = fs::canonical(RINGLET_TEST_MODULE).string();

    EXPECT_EQ(Get(TypeLibSection(), "Name"), "DialhostLib");
    EXPECT_EQ(Get(TypeLibSection(), "Library"), module);
    EXPECT_EQ(Get(InterfaceSection(kDispatchIid), "Name"), "_DDialhost");
    EXPECT_EQ(Get(InterfaceSection(kEventsIid), "Name"), "_DDialhostEvents");

    const std::string control = ClassSection(kControlClsid);
    EXPECT_EQ(Get(kControlProgId, "CLSID"), kControlClsid);
    EXPECT_EQ(Get(control, "ProgID"), "Dialhost.DialhostCtrl.1");
    // The stored server path is resolved before comparing.
    EXPECT_EQ(fs::canonical(Get(control, "InprocServer32")), module);
    EXPECT_EQ(Get(control, "ThreadingModel"), "Apartment");
    EXPECT_EQ(Get(control, "MiscStatus"), "0x20191");
    EXPECT_EQ(Get(control, "Name"), "Dialhost Control");
    EXPECT_EQ(Get(ClassSection(kPropPageClsid), "ProgID"), "RINGLET.RingletPropPage.1");
    EXPECT_EQ(Get(kPropPageProgId, "CLSID"), kPropPageClsid);

    EXPECT_EQ(Get(CategorySection(kCategorySafeForScripting), "409"),
              "Controls that are safely scriptable");
    EXPECT_EQ(Get(CategorySection(kCategorySafeForInitializing), "409"),
              "Controls safely initializable from persistent data");
    // Implemented categories are keys with empty values: "" here, not "<missing>".
    EXPECT_EQ(Get(ImplementedCategoriesSection(kControlClsid), kCategorySafeForScripting), "");
    EXPECT_EQ(Get(ImplementedCategoriesSection(kControlClsid), kCategorySafeForInitializing), "");

    platform::InProcServerEntry entry;
    // Resolves the ProgID to its class through the registry file.
    ASSERT_EQ(platform::LookUpInProcServer(registry_, kControlProgId, entry), 0);
    EXPECT_EQ(entry.classId, kControlClsid);

    ASSERT_EQ(module_.UnregisterServer(), 0);
    // Unregistering removes the type library, the ProgID, the server entry and the implemented
    // categories.
    EXPECT_EQ(Get(TypeLibSection(), "Name"), "<missing>");
    EXPECT_EQ(Get(kControlProgId, "CLSID"), "<missing>");
    EXPECT_EQ(Get(control, "InprocServer32"), "<missing>");
    EXPECT_EQ(Get(ImplementedCategoriesSection(kControlClsid), kCategorySafeForScripting),
              "<missing>");
    EXPECT_EQ(platform::LookUpInProcServer(registry_, kControlProgId, entry),
              platform::kCO_E_CLASSSTRING);
    // The categories themselves stay.
    EXPECT_EQ(Get(CategorySection(kCategorySafeForScripting), "409"),
              "Controls that are safely scriptable");

    // Registering again after unregistering gives the same entries.
    ASSERT_EQ(module_.RegisterServer(), 0);
    EXPECT_EQ(Get(kControlProgId, "CLSID"), kControlClsid);
}

TEST_F(RegistrationTest, ThePropertyPageIsCreatedThroughTheModuleItsProgIdNames) {
    // No display here: the page's information is there, its window is not.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        ::unsetenv(name);
    }
    // Registers before looking anything up, so the page's ProgID entry exists.
    ASSERT_EQ(module_.RegisterServer(), 0);
    platform::InProcServerEntry entry;
    ASSERT_EQ(platform::LookUpInProcServer(registry_, kPropPageProgId, entry), 0);
    EXPECT_EQ(entry.classId, kPropPageClsid);
    EXPECT_EQ(entry.threadingModel, "Apartment");
    platform::CInProcModule named;
    // A second module object, loaded from the path the registry names.
    ASSERT_TRUE(named.Load(entry.modulePath)) << named.Error();

    platform::Guid pageClass;
    ASSERT_TRUE(platform::ParseGuid(entry.classId, pageClass));
    platform::IClassFactoryObject* factory = nullptr;
    ASSERT_EQ(named.GetClassObject(pageClass, platform::kIID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
              0);
    platform::IPropertyPageObject* page = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, platform::kIID_IPropertyPage,
                                      reinterpret_cast<void**>(&page)),
              0);
    void* other = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, platform::kIID_IDispatch, &other),
              platform::kE_NOINTERFACE);  // a page is no control
    // The refusal also clears the out pointer.
    EXPECT_EQ(other, nullptr);
    factory->Release();
    // The factory is released but the page is alive, so the module must stay.
    EXPECT_EQ(named.CanUnloadNow(), platform::kS_FALSE);

    BSTR title = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(page->GetPageInfo(&title, &width, &height), 0);
    EXPECT_EQ(platform::Utf8FromBstr(title), "General");
    SysFreeString(title);
    EXPECT_EQ(width, 375);
    EXPECT_EQ(height, 100);
    // A null title pointer is refused with E_POINTER.
    EXPECT_EQ(page->GetPageInfo(nullptr, &width, &height), platform::kE_POINTER);
    EXPECT_EQ(page->IsPageDirty(), platform::kS_FALSE);
    EXPECT_EQ(page->Apply(), 0);
    // Without a display activation fails; the other calls still succeed.
    EXPECT_EQ(page->Activate(), platform::kE_FAIL);
    EXPECT_EQ(page->Deactivate(), 0);
    EXPECT_EQ(page->Release(), 0u);
    // The page's last release lets the module unload.
    EXPECT_EQ(named.CanUnloadNow(), 0);

    // Any other class id is still refused.
    EXPECT_EQ(named.GetClassObject(platform::GuidFromText(kLibId), platform::kIID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
              platform::kCLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(RegistrationTest, AnUnwritableRegistryFailsAtTheTypeLibrary) {
    // A folder where the file should be: nothing can be written.
    fs::create_directories(registry_);
    EXPECT_EQ(static_cast<uint32_t>(module_.RegisterServer()), 0x80040200u);
    // The direct call fails with the same code, even with an empty first argument and a made-up
    // path.
    EXPECT_EQ(static_cast<uint32_t>(RegisterDialhost("", "/x/libRinglet.so")), 0x80040200u);
}

}  // namespace
}  // namespace ovix::webcall
