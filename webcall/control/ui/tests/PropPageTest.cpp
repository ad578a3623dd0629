// The property page: caption, size, its one text; a screenshot for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <cstdlib>

#include "webcall/control/ui/RingletPropPage.h"

namespace ovix::webcall {
namespace {

TEST(RingletPropPage, ShowsItsOneTextUnderTheGeneralCaption) {
    CRingletPropPage page;
    EXPECT_EQ(page.windowTitle(), "General");
    EXPECT_EQ(page.size(), QSize(375, 100));
    const auto labels = page.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(),
              "TODO: Place controls to manipulate properties of Ringlet Control on this dialog.");
    page.show();
    QApplication::processEvents();
    EXPECT_TRUE(page.grab().save(OVIX_SCREENSHOT_DIR "/ringlet-prop-page.png"));
}

}  // namespace
}  // namespace ovix::webcall

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
