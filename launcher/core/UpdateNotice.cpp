#include "launcher/core/UpdateNotice.h"

#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/MainClientContract.h"
#include "common/package/EntryName.h"
#include "common/tagreader/ControlFile.h"
#include "common/tagreader/TagReader.h"
#include "platform/sys/OemCodePage.h"

namespace ovix::launcher {

namespace {

// Converts with glibc's iconv; nothing when the text does not convert as a whole.
std::optional<std::string> Decode(const std::string& text, const char* from) {
    iconv_t converter = ::iconv_open("UTF-8", from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outAt = out.data();
    size_t outLeft = out.size();
    const size_t result = ::iconv(converter, &in, &inLeft, &outAt, &outLeft);
    ::iconv_close(converter);
    if (result == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string_view NoticeElementPath(unsigned oemCodePage) {
    switch (oemCodePage) {
        case platform::kCodePageSimplifiedChinese:
            return "upcontrol/scontent";
        case platform::kCodePageTraditionalChinese:
            return "upcontrol/tcontent";
        default:
            return "upcontrol/content";
    }
}

std::string NoticeTextAsUtf8(std::string text, unsigned oemCodePage) {
    if (package::IsValidUtf8(text)) {
        return text;
    }
    const char* legacy = oemCodePage == platform::kCodePageSimplifiedChinese    ? "GBK"
                         : oemCodePage == platform::kCodePageTraditionalChinese ? "BIG5"
                                                                                : nullptr;
    if (legacy == nullptr) {
        return text;
    }
    std::optional<std::string> decoded = Decode(text, legacy);
    return decoded ? *decoded : text;
}

std::optional<std::string> ReadNotice(const std::string& programFolder, unsigned oemCodePage) {
    const std::string path = programFolder + std::string(contract::kNoticeControlFile);
    // One byte more than the limit is asked for, so that a larger copy is known as such.
    std::string bytes(kNoticeReadLimit + 1, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (in.bad()) {
            return std::nullopt;  // the copy stays, as a read that failed leaves it
        }
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);

    if (bytes.size() > kNoticeReadLimit) {
        return std::nullopt;  // never shown in part: a cut notice loses its closing tags
    }
    // The document ends at the first zero byte, as a text buffer would.
    bytes.resize(std::min(bytes.find('\0'), bytes.size()));
    tagreader::CTagReader reader;
    reader.SetDoc(bytes, tagreader::kControlRoot);
    if (reader.FindElem(NoticeElementPath(oemCodePage)) != 0 || reader.GetData().empty()) {
        return std::nullopt;
    }
    return NoticeTextAsUtf8(reader.GetData(), oemCodePage);
}

}  // namespace ovix::launcher
