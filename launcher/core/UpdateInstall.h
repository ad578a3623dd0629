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
    CUpdateInstall(std::string programFolder, CProgramStarter& starter, unsigned oemCodePage,
                   IUpdateWindowView& view);

    // Opens the package, writes the notice copy from every entry whose name holds
    // "conupdate.cfg" (any letter case; the last one stays) and adds up the sizes of the file
    // entries. A package that has gone meanwhile: the programs are started at once and the
    // window is ended.
    void PrepareInstall();

    // Puts the notice text for the system's language into the window. True when one was set.
    bool ShowNotice();

    // RUN: installs, closes the package, starts the programs, ends the window.
    void Run();

    // Progress of one chunk: bytes done grows; the bar is set unless bytes total is 0.
    // Returns 0, or -1 when the bar was left alone.
    int HandleProgress(uint32_t chunkBytes);
    void OnExtractProgress(uint32_t chunkBytes) override { HandleProgress(chunkBytes); }

    uint32_t BytesDone() const { return bytesDone_; }
    uint32_t BytesTotal() const { return bytesTotal_; }
    bool Ended() const { return ended_; }
    const CPackageExtractor& Extractor() const { return extractor_; }

private:
    void FinishAndLaunch();

    std::string programFolder_;
    CProgramStarter& starter_;
    unsigned oemCodePage_;
    IUpdateWindowView& view_;
    CPackageExtractor extractor_;
    uint32_t bytesDone_ = 0;  // 32-bit as the counters have always been
    uint32_t bytesTotal_ = 0;
    bool ended_ = false;
};

}  // namespace ovix::launcher
