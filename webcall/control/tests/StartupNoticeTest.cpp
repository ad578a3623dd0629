// The control's windows through the module on a host with a display: the start-up failure
// message box (the control shows it itself and still hands the text to the host's site), the
// audio-tuning dialog and the property page. A process of its own: the module creates the
// application object and stays loaded afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>

#include <cstdlib>

#include "platform/automation/InProcessModule.h"
#include "platform/bstr/BstrText.h"
#include "webcall/control/DialhostIds.h"

namespace ovix::webcall {
namespace {

using namespace ovix::platform;

// An object of the module's class `classId` through its class factory, as a host creates it;
// null when any step fails.
template <class Interface>
Interface* CreateThroughModule(CInProcModule& module, const char* classId, const Guid& iid) {
    IClassFactoryObject* factory = nullptr;
    if (module.GetClassObject(GuidFromText(classId), kIID_IClassFactory,
                              reinterpret_cast<void**>(&factory)) != kS_OK) {
        return nullptr;
    }
    Interface* object = nullptr;
    factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
    factory->Release();
    return object;
}

QWidget* VisibleTopLevel(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

TEST(StartupNotice, AFailedInitCommShowsTheMessageBoxWhereADisplayExists) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("RINGLET_TEST_CREATE_CLIENT", "0x80004005", 1);
    CInProcModule module;
    ASSERT_TRUE(module.Load(RINGLET_TEST_MODULE)) << module.Error();
    auto* control = CreateThroughModule<IDispatchObject>(module, kControlClsid, kIID_IDispatch);
    ASSERT_NE(control, nullptr);
    Variant result;
    ASSERT_EQ(control->Invoke(kDispInitComm, kDISPATCH_METHOD, nullptr, 0, &result), 0);
    EXPECT_EQ(result.iVal, -1);

    ASSERT_NE(QApplication::instance(), nullptr);  // the module made one for its host
    auto* box = qobject_cast<QMessageBox*>(VisibleTopLevel("RingletStartupNotice"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Vantor Zephline");
    EXPECT_EQ(box->text(), QString::fromUtf8("程序运行环境被破坏,请重新安装Zeph!"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(box->grab().save(OVIX_SCREENSHOT_DIR "/ringlet-startup-notice.png"));

    control->Release();
    EXPECT_EQ(module.CanUnloadNow(), kS_FALSE);  // its application object stays
}

TEST(ControlWindows, AudioTuningOpensTheDialogOnTheEnginesDevicesWhereADisplayExists) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("RINGLET_TEST_CREATE_CLIENT");
    CInProcModule module;
    ASSERT_TRUE(module.Load(RINGLET_TEST_MODULE)) << module.Error();
    auto* control = CreateThroughModule<IDispatchObject>(module, kControlClsid, kIID_IDispatch);
    ASSERT_NE(control, nullptr);
    Variant result;
    ASSERT_EQ(control->Invoke(kDispInitComm, kDISPATCH_METHOD, nullptr, 0, &result), 0);
    ASSERT_EQ(result.iVal, 0);
    ASSERT_EQ(control->Invoke(kDispAudioTuning, kDISPATCH_METHOD, nullptr, 0, &result), 0);
    EXPECT_EQ(result.iVal, 0);

    QWidget* dialog = VisibleTopLevel("RingletAudioTuning");
    ASSERT_NE(dialog, nullptr);
    auto* capture = dialog->findChild<QComboBox*>("captureDevice");
    auto* playback = dialog->findChild<QComboBox*>("playbackDevice");
    ASSERT_TRUE(capture && playback);
    EXPECT_EQ(capture->count(), 2);
    EXPECT_EQ(capture->currentText(), "Test microphone 2");  // the engine's choice at start
    EXPECT_EQ(playback->currentText(), "Test speaker 2");

    // Closed by the user, opened again by the next call: the same dialog.
    dialog->close();
    ASSERT_EQ(control->Invoke(kDispAudioTuning, kDISPATCH_METHOD, nullptr, 0, &result), 0);
    EXPECT_EQ(VisibleTopLevel("RingletAudioTuning"), dialog);

    // The control's end takes its dialog with it.
    EXPECT_EQ(control->Release(), 0u);
    EXPECT_EQ(VisibleTopLevel("RingletAudioTuning"), nullptr);
}

TEST(ControlWindows, ThePropertyPageShowsItsPageWhereADisplayExists) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CInProcModule module;
    ASSERT_TRUE(module.Load(RINGLET_TEST_MODULE)) << module.Error();
    auto* page =
        CreateThroughModule<IPropertyPageObject>(module, kPropPageClsid, kIID_IPropertyPage);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Activate(), 0);
    QWidget* shown = VisibleTopLevel("RingletPropPage");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "General");
    EXPECT_EQ(shown->size(), QSize(375, 100));
    ASSERT_EQ(page->Deactivate(), 0);
    EXPECT_EQ(VisibleTopLevel("RingletPropPage"), nullptr);
    EXPECT_EQ(page->Activate(), 0);
    EXPECT_EQ(page->Release(), 0u);  // the window goes with the page
    EXPECT_EQ(VisibleTopLevel("RingletPropPage"), nullptr);
}

}  // namespace
}  // namespace ovix::webcall
