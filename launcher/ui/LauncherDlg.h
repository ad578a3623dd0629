// The update window: a frameless, rounded panel painted from one bitmap, with the notice
// box, the thin progress bar, the RUN button that installs and starts the programs, and a
// small close button that quits without installing. Dragging any part of the background
// moves it. What it does lives in CUpdateInstall; this class is its window.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <string>

#include "launcher/core/UpdateInstall.h"
#include "launcher/ui/BarProgressCtrl.h"
#include "launcher/ui/HoverButton.h"
#include "launcher/ui/NoticeEdit.h"

namespace ovix::launcher {

class CLauncherDlg : public QDialog, private IUpdateWindowView {
    Q_OBJECT
public:
    static constexpr int kWidth = 466;
    static constexpr int kHeight = 197;
    static constexpr int kCornerEllipse = 8;

    // `package`: see CUpdateInstall.
    CLauncherDlg(const std::string& programFolder, CProgramStarter& starter, unsigned oemCodePage,
                 QWidget* parent = nullptr, platform::CUniqueFd package = {});

    // Lays out, prepares the installation and shows the notice. After it the window may
    // already have ended (the package went away meanwhile): see Ended().
    void OnInitDialog();
    bool Ended() const { return install_.Ended(); }

    // RUN (the button, or Enter or Return while it is enabled).
    void OnOK();

    CHoverButton& RunButton() { return runButton_; }
    CHoverButton& CloseButton() { return closeButton_; }
    QPushButton& ExitButton() { return exitButton_; }
    CNoticeEdit& NoticeBox() { return notice_; }
    CBarProgressCtrl& ProgressBar() { return progress_; }
    const CUpdateInstall& Install() const { return install_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // IUpdateWindowView
    void RepaintNow() override;
    void SetNoticeText(const std::string& utf8Text) override;
    void SetProgressPos(int position) override;
    void DisableRun() override;
    void HideWindow() override;
    void EndWindow() override;

    CHoverButton runButton_;
    QPushButton exitButton_;
    CNoticeEdit notice_;
    CHoverButton closeButton_;
    CBarProgressCtrl progress_;
    QPixmap background_;
    CUpdateInstall install_;
    unsigned oemCodePage_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace ovix::launcher
