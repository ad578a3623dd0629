/*
 * Decides whether a file is a Windows program for this build's own machine. It opens the file
 * without following reparse points and reads the DOS header. It then follows the header's offset
 * to the PE signature, the file header and the optional-header magic. It requires a matching
 * machine and word size, the executable flag and no DLL flag.
 */
#include "platform/sys/ExecutableKind.h"

#include <windows.h>

#include <cstring>

#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

namespace {

#if defined(_M_X64) || defined(__x86_64__)
// The expected machine and optional-header magic follow the compiler's target, so a 32-bit build
// rejects 64-bit programs and the reverse.
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#elif defined(_M_IX86) || defined(__i386__)
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#else
#error "name this machine's PE machine number"
#endif

// Reads exactly `size` bytes at `offset`; false on a short file or an error.
bool ReadAt(HANDLE file, unsigned long offset, void* buffer, DWORD size) {
    // The offset goes in OVERLAPPED, so each read starts where asked regardless of earlier reads.
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD read = 0;
    return ::ReadFile(file, buffer, size, &read, &at) && read == size;
}

}  // namespace

bool IsNativeExecutable(const std::string& path) {
    HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool native = false;
    IMAGE_DOS_HEADER dos{};
    // Only disk files are read, not pipes or devices. e_lfanew must be positive and below the
    // bound before it becomes an unsigned offset.
    if (::GetFileType(file) == FILE_TYPE_DISK && ReadAt(file, 0, &dos, sizeof dos) &&
        dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 && dos.e_lfanew < 0x10000000) {
        DWORD signature = 0;
        IMAGE_FILE_HEADER header{};
        WORD magic = 0;
        const auto at = static_cast<unsigned long>(dos.e_lfanew);
        // The && chain stops at the first failed read or mismatch, which leaves native false.
        native = ReadAt(file, at, &signature, sizeof signature) &&
                 signature == IMAGE_NT_SIGNATURE &&
                 ReadAt(file, at + sizeof signature, &header, sizeof header) &&
                 ReadAt(file, at + sizeof signature + sizeof header, &magic, sizeof magic) &&
                 header.Machine == kMachine && magic == kOptionalMagic &&
                 (header.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0 &&
                 (header.Characteristics & IMAGE_FILE_DLL) == 0;
    }
    ::CloseHandle(file);
    return native;
}

}  // namespace ovix::platform
