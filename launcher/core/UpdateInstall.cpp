#include "launcher/core/UpdateInstall.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/MainClientContract.h"
#include "launcher/core/PackageSearch.h"
#include "launcher/core/UpdateNotice.h"

namespace ovix::launcher {

namespace {

constexpr std::string_view kControlFileFragment = "conupdate.cfg";

bool NamesControlFile(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find(kControlFileFragment) != std::string::npos;
}

}  // namespace

CUpdateInstall::CUpdateInstall(std::string programFolder, CProgramStarter& starter,
                               unsigned oemCodePage, IUpdateWindowView& view)
    : programFolder_(std::move(programFolder)),
      starter_(starter),
      oemCodePage_(oemCodePage),
      view_(view) {
    extractor_.SetProgressWindow(this);
}

void CUpdateInstall::PrepareInstall() {
    if (!CheckUpdatePackage(programFolder_)) {
        FinishAndLaunch();
        view_.EndWindow();
        ended_ = true;
    }
    extractor_.OpenArchive(programFolder_ + std::string(contract::kUpdatePackagePath));
    const std::string noticeName(contract::kNoticeControlFile.substr(1));
    if (extractor_.FirstEntry()) {
        do {
            EntryInfo info;
            extractor_.ReadEntryInfo(info);
            if (NamesControlFile(info.name)) {
                extractor_.ExtractEntry(programFolder_, noticeName);
            }
            if (!info.folder) {
                bytesTotal_ += info.uncompressedSize;
            }
            view_.RepaintNow();
        } while (extractor_.NextEntry());
    }
    extractor_.SetTargetFolder(programFolder_);
}

bool CUpdateInstall::ShowNotice() {
    const std::optional<std::string> text = ReadNotice(programFolder_, oemCodePage_);
    if (!text) {
        return false;
    }
    view_.SetNoticeText(*text);
    view_.RepaintNow();
    return true;
}

void CUpdateInstall::Run() {
    view_.DisableRun();
    extractor_.ExtractAll();
    extractor_.CloseArchive();  // closed before FinishAndLaunch deletes it
    FinishAndLaunch();
    view_.EndWindow();
    ended_ = true;
}

int CUpdateInstall::HandleProgress(uint32_t chunkBytes) {
    bytesDone_ += chunkBytes;
    if (bytesTotal_ == 0) {
        return -1;
    }
    const double percent =
        static_cast<double>(bytesDone_) / static_cast<double>(bytesTotal_) * 100.0;
    view_.SetProgressPos(static_cast<int>(percent));
    return 0;
}

void CUpdateInstall::FinishAndLaunch() {
    starter_.FinishAndLaunch([this] { view_.HideWindow(); });
}

}  // namespace ovix::launcher
