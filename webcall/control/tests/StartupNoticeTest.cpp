// The start-up failure through the module on a host with a display: the control shows the
// message box itself (and still hands the text to the host's site). A process of its own: the
// module creates the application object and stays loaded afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

#include "platform/automation/InProcessModule.h"
#include "platform/bstr/BstrText.h"
#include "webcall/control/DialhostIds.h"

namespace ovix::webcall {
namespace {

using namespace ovix::platform;

TEST(StartupNotice, AFailedInitCommShowsTheMessageBoxWhereADisplayExists) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("RINGLET_TEST_CREATE_CLIENT", "0x80004005", 1);
    CInProcModule module;
    ASSERT_TRUE(module.Load(RINGLET_TEST_MODULE)) << module.Error();
    IClassFactoryObject* factory = nullptr;
    ASSERT_EQ(module.GetClassObject(GuidFromText(kControlClsid), kIID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
              0);
    IDispatchObject* control = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kIID_IDispatch, reinterpret_cast<void**>(&control)),
              0);
    Variant result;
    ASSERT_EQ(control->Invoke(kDispInitComm, kDISPATCH_METHOD, nullptr, 0, &result), 0);
    EXPECT_EQ(result.iVal, -1);

    ASSERT_NE(QApplication::instance(), nullptr);  // the module made one for its host
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "RingletStartupNotice" && widget->isVisible()) {
            box = qobject_cast<QMessageBox*>(widget);
        }
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Vantor Zephline");
    EXPECT_EQ(box->text(), QString::fromUtf8("程序运行环境被破坏,请重新安装Zeph!"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(box->grab().save(OVIX_SCREENSHOT_DIR "/ringlet-startup-notice.png"));

    control->Release();
    EXPECT_EQ(module.CanUnloadNow(), kS_FALSE);  // its application object stays
}

}  // namespace
}  // namespace ovix::webcall
