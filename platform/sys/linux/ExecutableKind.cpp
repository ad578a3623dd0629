/*
 * Checks whether a file is a 64-bit ELF executable or shared object for the machine and byte order
 * this code is built for. It reads the header through a descriptor opened without following links.
 */
#include "platform/sys/ExecutableKind.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/sys/UniqueFd.h"

namespace ovix::platform {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "name this machine's ELF machine number"
#endif

static_assert(sizeof(void*) == 8, "the check reads 64-bit ELF headers");

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

}  // namespace

bool IsNativeExecutable(const std::string& path) {
    // O_NONBLOCK: a named pipe put in its place must not hold the caller.
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.IsValid()) {
        return false;
    }
    struct stat st {};
    // fstat on the open descriptor checks the very file read next, not whatever the name points to
    // later.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    Elf64_Ehdr header{};
    // A file shorter than the header fails here, because a short read counts as failure.
    if (::pread(fd.Get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return false;
    }
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == kByteOrder &&
           header.e_ident[EI_VERSION] == EV_CURRENT &&
           (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == kMachine;
}

}  // namespace ovix::platform
