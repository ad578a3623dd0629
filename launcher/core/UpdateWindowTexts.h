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

}  // namespace ovix::launcher
