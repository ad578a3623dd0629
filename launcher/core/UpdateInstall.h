// What the update window does, without the window: preparation (notice copy, bytes to
// install), the notice, the installation on RUN with its progress, and the hand-over to the
// programs. The window implements IUpdateWindowView and forwards its events here.
//
// One thread: everything runs on the window's thread, the extraction included.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/core/PackageExtractor.h"
#include "launcher/core/ProgramStarter.h"
#include "platform/sys/UniqueFd.h"

namespace ovix::launcher {

// What the installation needs from the window.
class IUpdateWindowView {
public:
    virtual ~IUpdateWindowView() = default;
    virtual void RepaintNow() = 0;
    virtual void SetNoticeText(const std::string& utf8Text) = 0;
    virtual void SetProgressPos(int position) = 0;  // range 0 to 100
    virtual void DisableRun() = 0;
    virtual void HideWindow() = 0;
    // Ends the window's modal run as soon as its loop runs (at once when it already runs).
    virtual void EndWindow() = 0;
};

class CUpdateInstall : public IExtractProgress {
public:
    // `package`: the pending package as the launcher opened and checked it; everything is read
    // from it. Without one, PrepareInstall opens "Download/update.ovix" itself.
    CUpdateInstall(std::string programFolder, CProgramStarter& starter, unsigned oemCodePage,
                   IUpdateWindowView& view, platform::CUniqueFd package = {});

    // Opens the package, writes the notice copy from every entry whose name holds
    // "conupdate.cfg" (any letter case; the last one stays) and adds up the declared sizes of
    // the file entries; the bar does not move meanwhile. A package that has gone meanwhile (or
    // is no regular file): the programs are started at once and the window is ended.
    void PrepareInstall();

    // Puts the notice text for the system's language into the window. True when one was set.
    bool ShowNotice();

    // RUN: installs, closes the package, starts the programs, ends the window. When the
    // declared sizes add up to more than the program folder's file system has free, nothing
    // is written: the notice box says so, RUN is disabled and the package stays (closing the
    // window then starts nothing, as it always does).
    void Run();

    // Progress of one chunk: bytes done grows; the bar is set unless bytes total is 0, to the
    // share of the total done (0 to 100; 64-bit counts, so any size is defined).
    // Returns 0, or -1 when the bar was left alone.
    int HandleProgress(uint32_t chunkBytes);
    void OnExtractProgress(uint32_t chunkBytes) override { HandleProgress(chunkBytes); }

    uint64_t BytesDone() const { return bytesDone_; }
    uint64_t BytesTotal() const { return bytesTotal_; }
    bool Ended() const { return ended_; }
    const CPackageExtractor& Extractor() const { return extractor_; }

private:
    void FinishAndLaunch();
    // When the installation held its control file back, or could not read the package at
    // all (`tried` false): one line in update.log (and on standard error) naming what failed,
    // and the same news in the notice box.
    void ReportHeldBack(bool tried);

    std::string programFolder_;
    CProgramStarter& starter_;
    unsigned oemCodePage_;
    IUpdateWindowView& view_;
    platform::CUniqueFd package_;
    CPackageExtractor extractor_;
    uint64_t bytesDone_ = 0;
    uint64_t bytesTotal_ = 0;
    bool ended_ = false;
};

}  // namespace ovix::launcher
