// The update window on a real X server: its rounded shape, the button faces under real
// pointer moves, dragging, the bar's repaints, the captions; screenshots for a person to
// look at are left in the build folder as update-window-*.png.
#include "launcher/ui/LauncherDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "launcher/tests/PackageFixture.h"
#include "launcher/ui/LauncherArt.h"

namespace ovix::launcher {
namespace {

using namespace test;

// Checks the condition, then lets Qt handle events for up to 20 ms and sleeps 5 ms before the next
// check; returns false once more than `ms` milliseconds have passed without the condition holding.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs xdotool against the test's X server (DISPLAY is set by the test main).
void Pointer(const std::string& arguments) {
    // Events are processed once afterwards so Qt picks up what the pointer action caused.
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
    QApplication::processEvents();
}

// Grabs from the whole screen, so the desktop behind a cut-away corner appears too; RGB32 lets
// these pixels be compared with art converted the same way.
QImage Screen(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void SaveScreenshot(const QRect& window, const std::string& name) {
    // The 12-pixel margin shows the rounded corners against what lies behind them.
    Screen(window.adjusted(-12, -12, 12, 12))
        .save(QString::fromStdString(std::string(OVIX_SCREENSHOT_DIR) + "/" + name));
}

// Calls `onPaint` before every paint of `widget`.
class CPaintWatch : public QObject {
public:
    CPaintWatch(QWidget& widget, std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            onPaint_();
        }
        // Returning false lets the widget paint as usual after the callback.
        return false;
    }

private:
    std::function<void()> onPaint_;
};

// Puts the same text in all three language elements, so every tested code page shows it.
std::string Notice(const std::string& text) {
    return "<upcontrol>\r\n  <patch version=\"13\"/>\r\n  <scontent>" + text +
           "</scontent>\r\n  <tcontent>" + text + "</tcontent>\r\n  <content>" + text +
           "</content>\r\n</upcontrol>\r\n";
}

// A shown update window over a program folder with a pending package.
class LauncherDlgTest : public testing::Test {
protected:
    void Open(unsigned codePage, const std::string& noticeText) {
        // Each Open writes a fresh package at Download/update.ovix, which the test with several
        // cases removes between cases.
        WritePackage(programs_.Path() + "/Download/update.ovix",
                     {File("pkg/conupdate.cfg", Notice(noticeText)),
                      File("pkg/Ovixmain", std::string(2000000, 'm'), S_IFREG | 0755)});
        dialog_ = std::make_unique<CLauncherDlg>(programs_.Path(), starter_, codePage);
        // OnInitDialog runs before show, in the same order as RunQtUpdateWindow.
        dialog_->OnInitDialog();
        dialog_->move(160, 110);
        dialog_->show();
        ASSERT_TRUE(
            WaitFor([&] { return dialog_->isVisible() && dialog_->windowHandle()->isExposed(); }));
        // Waits for the requested position because later checks measure from it; the sleep and the
        // extra event passes let the first paints reach the screen.
        ASSERT_TRUE(WaitFor([&] { return dialog_->geometry().topLeft() == QPoint(160, 110); }));
        QApplication::processEvents();
        QThread::msleep(100);
        QApplication::processEvents();
    }
    QRect OnScreen(const QWidget& widget) const {
        return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    }
    void TearDown() override {
        // Moves the pointer away from the window before destroying it, so the next test starts
        // with nothing hovered.
        Pointer("mousemove 790 490");
        dialog_.reset();
    }

    CProgramFolder programs_;
    CStartRecorder recorder_;
    CProgramStarter starter_{programs_.Path(), recorder_.Function(), 0};
    std::unique_ptr<CLauncherDlg> dialog_;
};

TEST_F(LauncherDlgTest, RoundedPanelWithNoticeAndCaptionsByCodePage) {
    struct Case {
        unsigned codePage;
        const char* run;
        const char* exit;
        const char* notice;
        const char* screenshot;
    };
    const Case cases[] = {
        {936, "运行", "退出", "本次更新：\r\n1. 通话更清晰\r\n2. 修正若干问题",
         "update-window-936.png"},
        {950, "運行", "登出", "本次更新：\r\n1. 通話更清晰\r\n2. 修正若干問題",
         "update-window-950.png"},
        {437, "RUN", "EXIT", "What is new:\r\n1. Clearer calls\r\n2. Several fixes",
         "update-window-437.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        Open(c.codePage, c.notice);
        const QRect window = dialog_->geometry();
        EXPECT_EQ(window.size(), QSize(466, 197));
        EXPECT_EQ(dialog_->windowTitle(), "OvixUpdate");
        EXPECT_EQ(dialog_->RunButton().text(), QString::fromUtf8(c.run));
        EXPECT_EQ(dialog_->ExitButton().text(), QString::fromUtf8(c.exit));
        EXPECT_FALSE(dialog_->ExitButton().isVisible());
        EXPECT_EQ(dialog_->NoticeBox().toPlainText().split('\n').size(), 3);
        EXPECT_TRUE(
            dialog_->NoticeBox().toPlainText().startsWith(QString::fromUtf8(c.notice).left(4)));
        // The layout sets 63 x 23 and 16 x 15, but LoadStrip then gives each button the size of
        // one face of its strip.
        EXPECT_EQ(OnScreen(dialog_->RunButton()).size(), QSize(75, 28));
        EXPECT_EQ(OnScreen(dialog_->CloseButton()).size(), QSize(17, 15));
        EXPECT_EQ(OnScreen(dialog_->RunButton()).topLeft() - window.topLeft(), QPoint(341, 162));
        EXPECT_EQ(OnScreen(dialog_->NoticeBox()),
                  QRect(window.topLeft() + QPoint(7, 70), QSize(452, 75)));

        // The corners are cut away: the screen behind shows there, the panel just inside.
        const QImage shot = Screen(window.adjusted(-2, -2, 2, 2));
        const QRgb behind = shot.pixel(0, 0);
        for (const QPoint corner :
             {QPoint(2, 2), QPoint(2 + 465, 2), QPoint(2, 2 + 196), QPoint(2 + 465, 2 + 196)}) {
            EXPECT_EQ(shot.pixel(corner), behind) << corner.x() << "," << corner.y();
        }
        const QImage panel =
            LauncherBitmap(kBackgroundBitmap).toImage().convertToFormat(QImage::Format_RGB32);
        // Row 1 in the middle of the top edge is beyond the 4-pixel corner rounding, and (4, 4)
        // lies just inside a corner's curve.
        EXPECT_EQ(shot.pixel(2 + 233, 2 + 1), panel.pixel(233, 1)) << "top edge is panel";
        EXPECT_EQ(shot.pixel(2 + 4, 2 + 4), panel.pixel(4, 4)) << "just inside a corner";
        SaveScreenshot(window, c.screenshot);
        // Destroying the dialog and removing Download lets the next case's Open start from a new
        // package.
        dialog_.reset();
        std::filesystem::remove_all(programs_.Path() + "/Download");
    }
}

TEST_F(LauncherDlgTest, ButtonFacesFollowTheRealPointer) {
    Open(936, "x");
    const QImage strip =
        LauncherBitmap(kRunButtonBitmap).toImage().convertToFormat(QImage::Format_RGB32);
    // Face i of the run strip is the 75 x 28 block starting at x = 75 * i.
    auto face = [&](int index) { return strip.copy(index * 75, 0, 75, 28); };
    const QRect run = OnScreen(dialog_->RunButton());
    auto shows = [&](int index) {
        return WaitFor([&] { return Screen(run) == face(index); }, 3000);
    };
    EXPECT_TRUE(shows(0));
    Pointer("mousemove " + std::to_string(run.center().x()) + " " +
            std::to_string(run.center().y()));
    // Waiting for Face() first separates a state that never changed from a screen that has not
    // been repainted yet.
    EXPECT_TRUE(WaitFor([&] { return dialog_->RunButton().Face() == 2; }));
    EXPECT_TRUE(shows(2)) << "hover face at once";
    Pointer("mousedown 1");
    EXPECT_TRUE(WaitFor([&] { return dialog_->RunButton().Face() == 1; }));
    EXPECT_TRUE(shows(1)) << "pressed face";
    // Leaving with the button held and letting go elsewhere is no click.
    Pointer("mousemove 790 490");
    EXPECT_TRUE(WaitFor([&] { return dialog_->RunButton().Face() == 0; }));
    Pointer("mouseup 1");
    EXPECT_TRUE(shows(0)) << "normal face after leaving";
    QApplication::processEvents();
    // A release outside the button is no click, so nothing was started and the package is still
    // there.
    EXPECT_TRUE(recorder_.calls.empty()) << "nothing installed or started";
    EXPECT_TRUE(programs_.Has("Download/update.ovix"));

    const QRect close = OnScreen(dialog_->CloseButton());
    const QImage closeStrip =
        LauncherBitmap(kCloseButtonBitmap).toImage().convertToFormat(QImage::Format_RGB32);
    Pointer("mousemove " + std::to_string(close.center().x()) + " " +
            std::to_string(close.center().y()));
    // Face 2 of the 68-pixel close strip starts at x = 2 * 17 = 34.
    EXPECT_TRUE(WaitFor([&] { return Screen(close) == closeStrip.copy(2 * 17, 0, 17, 15); }));
}

TEST_F(LauncherDlgTest, DraggingTheBackgroundMovesTheWindowTheNoticeBoxDoesNot) {
    Open(936, "x");
    struct Case {
        const char* what;
        QPoint grip;  // panel coordinates
        bool moves;
    };
    // Panel point (200, 100) lies inside the notice box, which spans (7, 70) to (459, 145), so
    // childAt finds a control there and no drag starts; the other grips are on bare background.
    const Case cases[] = {
        {"title area", {200, 14}, true},
        {"banner", {100, 50}, true},
        {"below the bar", {60, 180}, true},
        {"notice box", {200, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint before = dialog_->geometry().topLeft();
        const QPoint at = before + c.grip;
        Pointer("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()));
        Pointer("mousedown 1");
        Pointer("mousemove " + std::to_string(at.x() + 20) + " " + std::to_string(at.y() + 10));
        Pointer("mousemove " + std::to_string(at.x() + 40) + " " + std::to_string(at.y() + 30));
        Pointer("mouseup 1");
        // A drag moves the window by the pointer's full travel of (40, 30).
        const QPoint expected = c.moves ? before + QPoint(40, 30) : before;
        // The result is not checked, because in the staying case the position already matches; the
        // sleep and the final check catch any late move.
        WaitFor([&] { return dialog_->geometry().topLeft() == expected; }, 2000);
        QThread::msleep(100);
        QApplication::processEvents();
        EXPECT_EQ(dialog_->geometry().topLeft(), expected);
    }
}

TEST_F(LauncherDlgTest, TheBarRepaintsOnlyWhenItsFilledWidthChanges) {
    Open(936, "本次更新：\r\n1. 通话更清晰");
    CBarProgressCtrl& bar = dialog_->ProgressBar();
    ASSERT_EQ(bar.width(), 452);
    const int start = bar.PaintCount();
    // lastBarWidth_ is -1 after the resize that comes with showing, so only the first SetPos
    // paints and repeating the same position paints nothing more.
    for (int i = 0; i < 10; ++i) {
        bar.SetPos(bar.Pos());
    }
    EXPECT_EQ(bar.PaintCount(), start + 1) << "only the first call after showing draws";
    int widths = 1;
    int lastWidth = bar.FilledWidth();
    // Each position is set twice and only a changed width paints. On 452 pixels, position 1 fills
    // 4 and position 50 fills 226. widths starts at 1 for the paint counted above.
    for (int position = 0; position <= 100; ++position) {
        bar.SetPos(position);
        bar.SetPos(position);
        widths += bar.FilledWidth() != lastWidth ? 1 : 0;
        lastWidth = bar.FilledWidth();
    }
    EXPECT_EQ(bar.PaintCount(), start + widths);
    // 140 gives a fraction of 1.4, or 632 pixels, which is clamped to 452.
    bar.SetPos(140);
    EXPECT_EQ(bar.FilledWidth(), 452) << "above the upper bound the bar is full";
    const QRect onScreen = OnScreen(bar);
    EXPECT_TRUE(WaitFor([&] {
        // x = 451 is the bar's last column, painted in the palette's Highlight colour when the bar
        // is full.
        return Screen(onScreen).pixel(451, 3) == bar.palette().color(QPalette::Highlight).rgb();
    }));
}

TEST_F(LauncherDlgTest, RunInstallsWithAMovingBarAndStartsThePrograms) {
    Open(437, "What is new");
    CBarProgressCtrl& bar = dialog_->ProgressBar();
    EXPECT_EQ(bar.FilledWidth(), 0) << "the notice copy does not move the bar";
    const int start = bar.PaintCount();
    // The extraction does not return to the event loop; the screen is taken from inside a
    // repaint of the bar once it is half full, which shows the window as the user sees it.
    QImage halfway;
    const QRect window = dialog_->geometry();
    CPaintWatch watch(bar, [&] {
        // 226 is half of the 452-pixel bar.
        if (halfway.isNull() && bar.FilledWidth() >= 226) {
            halfway = Screen(window.adjusted(-12, -12, 12, 12));
        }
    });
    const QRect run = OnScreen(dialog_->RunButton());
    Pointer("mousemove " + std::to_string(run.center().x()) + " " +
            std::to_string(run.center().y()));
    // The click's events, handled inside Pointer and WaitFor, run the whole installation.
    Pointer("click 1");
    ASSERT_TRUE(WaitFor([&] { return dialog_->Ended(); }));
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_GT(bar.PaintCount(), start + 50) << "the bar moved while installing";
    // A paint needs a new filled width, and a 452-pixel bar has 453 widths from 0 to 452, so there
    // can be no more paints than that.
    EXPECT_LE(bar.PaintCount(), start + 453);
    EXPECT_EQ(bar.FilledWidth(), 452);
    ASSERT_FALSE(halfway.isNull());
    halfway.save(QStringLiteral(OVIX_SCREENSHOT_DIR "/update-window-installing.png"));
    EXPECT_EQ(ReadFile(programs_.Path() + "/Ovixmain"), std::string(2000000, 'm'));
    // The package is removed and each of the two programs is started exactly once.
    EXPECT_FALSE(programs_.Has("Download/update.ovix"));
    EXPECT_EQ(recorder_.Count("Ovixmain"), 1);
    EXPECT_EQ(recorder_.Count("Pullpatch"), 1);
}

TEST_F(LauncherDlgTest, EnterPressesRun) {
    Open(437, "What is new");
    const QRect window = OnScreen(*dialog_);
    Pointer("mousemove " + std::to_string(window.center().x()) + " " +
            std::to_string(window.center().y()));
    Pointer("click 1");  // the focus goes to the window, as a user's click gives it
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog_.get(); }));
    // Return reaches the dialog's keyPressEvent, which clicks the enabled RUN button.
    Pointer("key Return");
    ASSERT_TRUE(WaitFor([&] { return dialog_->Ended(); }));
    EXPECT_EQ(ReadFile(programs_.Path() + "/Ovixmain"), std::string(2000000, 'm'));
    EXPECT_EQ(recorder_.Count("Ovixmain"), 1);
}

}  // namespace
}  // namespace ovix::launcher
