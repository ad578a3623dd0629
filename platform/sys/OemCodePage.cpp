/*
 * Chooses an OEM code page from given strings: a valid number in the override wins; otherwise the
 * first set locale variable decides by its territory.
 */
#include "platform/sys/OemCodePage.h"

#include <cstdlib>
#include <string_view>

namespace ovix::platform {

namespace {

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

unsigned FromLocaleName(std::string_view locale) {
    // Cuts at the first '.' or '@', so "zh_TW.UTF-8" compares as "zh_TW"; with neither, npos keeps
    // the whole name.
    const std::string_view territory = locale.substr(0, locale.find_first_of(".@"));
    if (territory == "zh_CN" || territory == "zh_SG") {
        return kCodePageSimplifiedChinese;
    }
    if (territory == "zh_TW" || territory == "zh_HK" || territory == "zh_MO") {
        return kCodePageTraditionalChinese;
    }
    return kCodePageDefault;
}

}  // namespace

unsigned CodePageNumber(const char* text) {
    if (IsSet(text)) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        // At least one digit, nothing after them, and 1 to 65535: "936x", "0" and "70000" all give
        // 0.
        if (end != text && *end == '\0' && value > 0 && value <= 65535) {
            return static_cast<unsigned>(value);
        }
    }
    return 0;
}

unsigned OemCodePageFrom(const char* oemcp, const char* lcAll, const char* lcMessages,
                         const char* lang) {
    if (const unsigned chosen = CodePageNumber(oemcp); chosen != 0) {
        return chosen;
    }
    // The first set variable decides even when it is not Chinese: LC_ALL "C" with LANG "zh_CN"
    // gives 437.
    for (const char* locale : {lcAll, lcMessages, lang}) {
        if (IsSet(locale)) {
            return FromLocaleName(locale);
        }
    }
    return kCodePageDefault;
}

}  // namespace ovix::platform
