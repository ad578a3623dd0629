// The updater's hidden window. It never shows itself: it runs the update check once the
// event loop has started, and hands the disk-space message to a box or to standard error.
#pragma once

#include <QObject>
#include <string>

#include "updater/update/DiskFullMessage.h"

namespace ovix::updater {

class CUpdaterDlg {
public:
    // The exit code of every run that got as far as the window.
    static constexpr int kExitCode = 18;

    explicit CUpdaterDlg(std::string programFolder);
    CUpdaterDlg(const CUpdaterDlg&) = delete;
    CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

    // Queues the update check behind the events already waiting, as a message posted to the
    // window itself would be.
    void OnInitDialog();

private:
    void OnRunUpdate();
    void RunUpdate();
    static void ShowMessage(const MessageText& message);

    std::string programFolder_;
    QObject context_;  // lifetime of the queued call
};

}  // namespace ovix::updater
