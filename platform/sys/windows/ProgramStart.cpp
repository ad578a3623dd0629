/*
 * Starts a program on Windows by its full path, with a quoted command line, a chosen working
 * folder, a show command and a copy of the caller's environment. StartProgramWithArguments builds
 * the command line word by word through AppendQuoted. It builds the environment block through
 * EnvironmentWithShowCommand, which drops any entry for kShowCommandVariable and appends one
 * holding the numeric show command. It then calls CreateProcessW. The thread handle is closed at
 * once; the process handle goes into the caller's CProcessHandle when one is given and is closed
 * otherwise.
 */
#include "platform/sys/ProgramStart.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sys/windows/WideText.h"

namespace ovix::platform {

namespace {

// One word of a command line, quoted so that the C runtime's parser gives it back unchanged:
// backslashes count only before a quote, where they are doubled.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
    // A non-empty word with no blank, tab, newline, vertical tab or quote goes in bare. An empty
    // word still gets quotes, as "", so it stays an argument.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Pending backslashes are written once before an ordinary character, and doubled plus one
        // before a quote, which escapes it: a\"b is written as a\\\"b.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The caller's environment block with the show command set to `show`.
std::vector<wchar_t> EnvironmentWithShowCommand(ShowCommand show) {
    const std::wstring prefix = WideFromUtf8(std::string(kShowCommandVariable) + "=");
    std::vector<wchar_t> block;
    if (wchar_t* strings = ::GetEnvironmentStringsW(); strings != nullptr) {
        for (const wchar_t* entry = strings; *entry != L'\0';) {
            const std::wstring_view text(entry);
            // Names compare without case on Windows.
            if (::CompareStringOrdinal(
                    text.data(), static_cast<int>(std::min(text.size(), prefix.size())),
                    prefix.data(), static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
                // Only the first prefix.size() characters are compared, so every entry beginning
                // with the variable name and '=' is left out, and the fresh entry below stands
                // alone.
                block.insert(block.end(), text.begin(), text.end());
                block.push_back(L'\0');
            }
            entry += text.size() + 1;
        }
        ::FreeEnvironmentStringsW(strings);
    }
    // The show command goes in as its decimal integer value, after all other entries. The second
    // zero ends the whole block, as CreateProcessW expects.
    const std::wstring own = prefix + std::to_wstring(static_cast<int>(show));
    block.insert(block.end(), own.begin(), own.end());
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace

bool StartProgramWithArguments(const std::string& file, const std::string& workingFolder,
                               ShowCommand show, CProcessHandle* process,
                               const std::vector<std::string>& arguments) {
    if (file.empty()) {
        return false;
    }
    // The same wide path is both the application name and the first quoted word, so the child's
    // first argument is the program itself.
    const std::wstring program = WideFromUtf8(file);
    std::wstring commandLine;
    AppendQuoted(commandLine, program);
    for (const std::string& argument : arguments) {
        commandLine += L' ';
        AppendQuoted(commandLine, WideFromUtf8(argument));
    }
    const std::wstring folder = WideFromUtf8(workingFolder);
    std::vector<wchar_t> environment = EnvironmentWithShowCommand(show);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    // The ShowCommand value is passed as is, the same number that was written into the
    // environment.
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION started{};
    // The program by its full name (no search along PATH), no handles inherited.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
        return false;
    }
    ::CloseHandle(started.hThread);
    // A null `process` means the caller keeps nothing, so the process handle is released here.
    if (process != nullptr) {
        *process = CProcessHandle(
            NativeProcess{started.dwProcessId, reinterpret_cast<std::intptr_t>(started.hProcess)});
    } else {
        ::CloseHandle(started.hProcess);
    }
    return true;
}

}  // namespace ovix::platform
