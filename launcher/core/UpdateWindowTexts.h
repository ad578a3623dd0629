// Texts of the update window, chosen by the system's OEM code page.
#pragma once

#include <string_view>

#include "platform/sys/OemCodePage.h"

namespace ovix::launcher {

inline constexpr std::string_view kUpdateWindowTitle = "OvixUpdate";

struct UpdateWindowCaptions {
    std::string_view run;
    std::string_view exit;
};

// The buttons' window texts (the RUN button shows only its bitmap and EXIT stays hidden, so
// they are what accessibility tools and tests read).
constexpr UpdateWindowCaptions CaptionsFor(unsigned oemCodePage) {
    switch (oemCodePage) {
        case platform::kCodePageSimplifiedChinese:
            return {"运行", "退出"};
        case platform::kCodePageTraditionalChinese:
            return {"運行", "登出"};
        default:
            return {"RUN", "EXIT"};
    }
}

// Shown in the notice box when the package's files would not fit on the program folder's
// file system; its two kDiskSpaceNumber marks take MiB needed and MiB free, in this order.
inline constexpr std::string_view kDiskSpaceNumber = "{}";
constexpr std::string_view DiskSpaceTextFor(unsigned oemCodePage) {
    switch (oemCodePage) {
        case platform::kCodePageSimplifiedChinese:
            return "磁盘空间不足，未安装任何文件。更新需要 {} MiB，程序文件夹所在磁盘仅有 "
                   "{} MiB 可用。请释放空间后重新启动。";
        case platform::kCodePageTraditionalChinese:
            return "磁碟空間不足，未安裝任何檔案。更新需要 {} MiB，程式資料夾所在磁碟僅有 "
                   "{} MiB 可用。請釋放空間後重新啟動。";
        default:
            return "Not enough disk space: nothing was installed. The update needs {} MiB, "
                   "the disk of the program folder has {} MiB free. Free some space and "
                   "start again.";
    }
}

// Shown in the notice box when an installation held its control file back; the mark takes
// the first path that failed.
inline constexpr std::string_view kHeldBackName = "{}";
constexpr std::string_view HeldBackTextFor(unsigned oemCodePage) {
    switch (oemCodePage) {
        case platform::kCodePageSimplifiedChinese:
            return "更新未完成：{} 等文件未能安装，版本保持不变，下次将再次提供此更新。";
        case platform::kCodePageTraditionalChinese:
            return "更新未完成：{} 等檔案未能安裝，版本保持不變，下次將再次提供此更新。";
        default:
            return "The update did not complete: {} (and any others in update.log) could not "
                   "be installed; the installed level stays and the update is offered again.";
    }
}

}  // namespace ovix::launcher
