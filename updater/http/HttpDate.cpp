#include "updater/http/HttpDate.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace ovix::updater {

namespace {

// Leading decimal digits of up to `width` characters from `position`; 0 when there are none.
// A value past kDigitsCeiling stays at the ceiling instead of overflowing.
constexpr int kDigitsCeiling = 1000000;

int Digits(std::string_view text, size_t position, size_t width) {
    int value = 0;
    for (size_t i = position; i < text.size() && i < position + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            break;
        }
        value = std::min(value * 10 + (text[i] - '0'), kDigitsCeiling);
    }
    return value;
}

// Years a file time is stamped with; a date outside them is not used.
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;

std::string_view DropLeadingBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = DropLeadingBlanks(text.substr(comma + 1));
    if (rest.size() < 6) {
        return std::nullopt;
    }
    const int day = Digits(rest, 0, 2);
    constexpr std::string_view kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
    const size_t found = kMonths.find(rest.substr(3, 3));
    const unsigned month =
        found == std::string_view::npos ? 1 : static_cast<unsigned>(found / 4 + 1);

    const std::string_view yearOn = DropLeadingBlanks(rest.substr(6));
    const size_t separator = yearOn.find_first_of(" \t");
    int year = 2000;
    std::string_view time;
    if (separator != std::string_view::npos) {
        year = Digits(yearOn, 0, separator);
        time = yearOn.substr(separator + 1);
    }
    if (year < kFirstYear || year > kLastYear) {
        return std::nullopt;  // no time a file is stamped with
    }
    // Counted from the first of the month, so that fields past their range carry over into
    // the next day, hour or minute (day 0 is the last of the month before).
    using namespace std::chrono;
    const sys_days firstOfMonth = std::chrono::year{year} / std::chrono::month{month} / 1;
    const sys_seconds instant = firstOfMonth + days{day - 1} + hours{Digits(time, 0, 2)} +
                                minutes{Digits(time, 3, 2)} + seconds{Digits(time, 6, 2)};
    return static_cast<std::int64_t>(instant.time_since_epoch().count());
}

}  // namespace ovix::updater
