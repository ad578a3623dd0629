// Fuzz target for the tag reader and the control-file rules. The input is a control file:
// every lookup the programs make is run on it, then it is written to a file, read as the
// updater reads it, given a launcher version, and read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/tagreader/ControlFile.h"
#include "common/tagreader/TagReader.h"

namespace {

using ovix::tagreader::CTagReader;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ControlFileFuzz: %s\n", what);
        std::abort();
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A folder of this process for the file, removed when the process ends.
const std::string& ScratchFile() {
    static std::string folder;
    static const std::string path = [] {
        char name[] = "/tmp/ovix-cfg-fuzz-XXXXXX";
        Require(::mkdtemp(name) != nullptr, "scratch folder");
        folder = name;
        std::atexit([] {
            ::unlink((folder + "/conupdate.cfg").c_str());
            ::rmdir(folder.c_str());
        });
        return folder + "/conupdate.cfg";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    CTagReader reader;
    reader.SetDoc(text, "upcontrol");
    for (const char* path :
         {"upcontrol/patch", "upcontrol/ovix", "upcontrol/scontent", "upcontrol/tcontent",
          "upcontrol/content", "upcontrol", "a/b/c", "/upcontrol", "upcontrol/", ""}) {
        const int found = reader.FindElem(path);
        Require(found == 0 || found == -1, "FindElem result");
        std::string value;
        const int attribute = reader.GetAttrib("version", value);
        Require(attribute == 0 || attribute == -1, "GetAttrib result");
        if (found != 0) {
            Require(reader.GetData().empty(), "no text after a failed lookup");
            Require(attribute != 0, "no attributes after a failed lookup");
        }
        Require(reader.GetData().size() <= text.size(), "text from the document");
    }

    const std::string& file = ScratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    int patch = -2;
    int launcher = 55;
    const bool read = ovix::tagreader::ReadControlFile(file, patch, launcher);
    Require(read || patch == -2, "patch level written only on success");
    Require(read || launcher == 0, "launcher version zeroed");

    // The rewrite needs the patch element (not its version), in the text the reader sees:
    // the file up to its first zero byte, when the file is within the size limit.
    CTagReader document;
    document.SetDoc(text.substr(0, text.find('\0')), "upcontrol");
    const bool hasPatch = text.size() <= ovix::tagreader::kControlFileSizeLimit &&
                          document.FindElem("upcontrol/patch") == 0;
    Require(hasPatch || !read, "a readable file has a patch element");

    const int version = size > 0 ? data[0] : 7;
    ovix::tagreader::RecordLauncherVersion(file, version);
    const std::string after = ReadAll(file);
    if (!hasPatch) {
        Require(after == text, "a file without a patch element is not rewritten");
        return 0;
    }
    Require(after.size() <= ovix::tagreader::kControlFileSizeLimit, "rewrite within the limit");
    if (!read) {
        return 0;
    }
    int patchAfter = -2;
    int launcherAfter = 0;
    Require(ovix::tagreader::ReadControlFile(file, patchAfter, launcherAfter),
            "still readable after the rewrite");
    Require(patchAfter == patch, "the patch level survives the rewrite");
    return 0;
}
