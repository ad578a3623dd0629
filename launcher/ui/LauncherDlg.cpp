/*
 * Builds the panel from member controls, lays them over the 466 x 197 background in OnInitDialog,
 * and hands each action to install_, which drives the window back through the IUpdateWindowView
 * methods at the end. OnInitDialog must run before the dialog is shown. RUN goes to OnOK and the
 * close and exit buttons go to reject. A press on bare background starts a drag, which the move
 * handler carries on and the release handler ends.
 */
#include "launcher/ui/LauncherDlg.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <utility>

#include "launcher/core/UpdateWindowTexts.h"
#include "launcher/ui/LauncherArt.h"

namespace ovix::launcher {

namespace {

// Where the controls sit on the panel, in pixels.
constexpr QRect kNoticeRect(7, 70, 452, 75);
constexpr QPoint kClosePos(437, 5);
constexpr QRect kProgressRect(7, 150, 452, 7);
constexpr QRect kExitRect(370, 165, 63, 23);
constexpr QPoint kRunPos(341, 162);

// Passes the length explicitly, so the string_view need not end in a NUL.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The panel's shape: a rectangle with rounded corners, each corner an 8 x 8 ellipse.
QRegion PanelShape() {
    // A color0 pixel is outside the region and a color1 pixel is inside it. With no pen the filled
    // shape gets no outline to widen it, and the radius is 8 / 2 = 4 pixels.
    QBitmap shape(CLauncherDlg::kWidth, CLauncherDlg::kHeight);
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    const double radius = CLauncherDlg::kCornerEllipse / 2.0;
    painter.drawRoundedRect(QRectF(0, 0, CLauncherDlg::kWidth, CLauncherDlg::kHeight), radius,
                            radius);
    painter.end();
    return QRegion(shape);
}

}  // namespace

CLauncherDlg::CLauncherDlg(const std::string& programFolder, CProgramStarter& starter,
                           unsigned oemCodePage, QWidget* parent, platform::CUniqueFd package)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      runButton_(this),
      exitButton_(Text(CaptionsFor(0).exit), this),
      notice_(this),
      closeButton_(this),
      progress_(this),
      install_(programFolder, starter, oemCodePage, *this, std::move(package)),
      oemCodePage_(oemCodePage) {
    runButton_.setText(Text(CaptionsFor(0).run));
    runButton_.setFocusPolicy(Qt::TabFocus);
    closeButton_.setFocusPolicy(Qt::TabFocus);
    connect(&runButton_, &QAbstractButton::clicked, this, &CLauncherDlg::OnOK);
    connect(&closeButton_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(&exitButton_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void CLauncherDlg::OnInitDialog() {
    setWindowIcon(LauncherIcon());
    background_ = LauncherBitmap(kBackgroundBitmap);
    setFixedSize(kWidth, kHeight);
    notice_.SetBackgroundColor(Qt::white);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"), 9);
    notice_.setFont(font);

    notice_.setGeometry(kNoticeRect);
    closeButton_.move(kClosePos);
    closeButton_.resize(16, 15);
    progress_.setGeometry(kProgressRect);
    exitButton_.setGeometry(kExitRect);
    exitButton_.hide();
    runButton_.move(kRunPos);
    // This size holds only until LoadStrip below resizes the button to one face, 75 x 28 for the
    // 300-pixel strip; the close button likewise becomes 17 x 15.
    runButton_.resize(63, 23);
    // Puts the four shown controls on top of their siblings; the hidden exit button is left out.
    for (QWidget* control :
         {static_cast<QWidget*>(&notice_), static_cast<QWidget*>(&closeButton_),
          static_cast<QWidget*>(&progress_), static_cast<QWidget*>(&runButton_)}) {
        control->raise();
    }

    setMask(PanelShape());
    setWindowTitle(Text(kUpdateWindowTitle));
    runButton_.LoadStrip(LauncherBitmap(kRunButtonBitmap));
    closeButton_.LoadStrip(LauncherBitmap(kCloseButtonBitmap));
    progress_.SetRange(0, 100);

    const UpdateWindowCaptions captions = CaptionsFor(oemCodePage_);
    runButton_.setText(Text(captions.run));
    exitButton_.setText(Text(captions.exit));

    // RepaintNow paints only a visible window, so it does nothing when this runs before show. The
    // installation may already have ended here, which callers check with Ended().
    install_.PrepareInstall();
    install_.ShowNotice();
    RepaintNow();
}

void CLauncherDlg::OnOK() {
    install_.Run();
}

void CLauncherDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

void CLauncherDlg::mousePressEvent(QMouseEvent* event) {
    // Presses on the controls go to the controls; the rest of the panel is its handle.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
        dragging_ = true;
        // Keeps the pointer's offset from the window's corner. With the frame at (160, 110) and a
        // press at (360, 124), the offset is (200, 14), so a pointer later at (400, 154) moves the
        // frame to (200, 140).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CLauncherDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CLauncherDlg::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

void CLauncherDlg::keyPressEvent(QKeyEvent* event) {
    // RUN takes no keyboard focus by itself (it is a picture), so the dialog gives it Enter.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad flag is masked off so that keypad Enter counts; with Shift, Ctrl or any other
    // modifier the key goes to QDialog. The key is consumed even while RUN is disabled.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (runButton_.isEnabled()) {
            runButton_.click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CLauncherDlg::RepaintNow() {
    if (isVisible()) {
        repaint();
    }
}

void CLauncherDlg::SetNoticeText(const std::string& utf8Text) {
    notice_.setPlainText(Text(utf8Text));
}

void CLauncherDlg::SetProgressPos(int position) {
    progress_.SetPos(position);
}

void CLauncherDlg::DisableRun() {
    runButton_.setEnabled(false);
}

void CLauncherDlg::HideWindow() {
    hide();
}

void CLauncherDlg::EndWindow() {
    // During the preparation the modal run has not begun; the runner then does not start it.
    if (isVisible()) {
        // done() hides the window and ends a running exec with Accepted. Before the window is
        // shown, only the result is stored, and RunQtUpdateWindow returns it without calling exec.
        done(QDialog::Accepted);
    } else {
        setResult(QDialog::Accepted);
    }
}

}  // namespace ovix::launcher
