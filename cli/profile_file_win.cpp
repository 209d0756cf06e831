// Profiles on Windows: the same rules as on POSIX systems, on the system's file calls.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "cli/profile_file.h"
#include "link/platform_links.h"

namespace tarvik::cli {

namespace {

std::string Because(const std::string& what, const std::string& path, DWORD error) {
    return what + " " + path + ": " + std::strerror(ErrnoFromSystemError(error));
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Why `attributes` are not those of a regular file; empty when they are.
std::string KindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a directory";
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return "a device";
    }
    return std::string();
}

class FileHandle {
  public:
    explicit FileHandle(HANDLE h) : m_h(h) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return m_h; }
    bool Ok() const { return m_h != INVALID_HANDLE_VALUE; }
    bool Close() {
        const bool ok = !Ok() || CloseHandle(m_h) != FALSE;
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE m_h;
};

bool WriteAll(HANDLE h, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        if (!WriteFile(h, text.data() + done, chunk, &n, nullptr) || n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

bool ReadProfile(const std::string& path, std::string& text, std::string& problem) {
    text.clear();
    if (IsDeviceName(path)) {
        problem = path + " is a device, not a configuration file";
        return false;
    }
    // Looked at before it is opened, as opening a device or a pipe can wait or act.
    WIN32_FILE_ATTRIBUTE_DATA look{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &look)) {
        problem = Because("cannot read", path, GetLastError());
        return false;
    }
    if (const std::string kind = KindOf(look.dwFileAttributes); !kind.empty()) {
        problem = path + " is " + kind + ", not a configuration file";
        return false;
    }
    FileHandle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.Ok()) {
        problem = Because("cannot read", path, GetLastError());
        return false;
    }
    // What was opened counts, in case the path changed since the look.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.Get(), &info) ||
        !KindOf(info.dwFileAttributes).empty()) {
        problem = path + " is not a regular file, not a configuration file";
        return false;
    }
    const std::string tooLarge = path + " is larger than " + std::to_string(kMaxProfileBytes) +
                                 " bytes, not a configuration file";
    if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxProfileBytes) {
        problem = tooLarge;
        return false;
    }
    char buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.Get(), buf, sizeof buf, &n, nullptr)) {
            problem = Because("cannot read", path, GetLastError());
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buf, n);
        if (text.size() > kMaxProfileBytes) {  // a file that grows while it is read
            problem = tooLarge;
            return false;
        }
    }
}

bool CheckProfileTarget(const std::string& path, std::string& problem) {
    const char* rule = "; a configuration is written to a regular file only";
    if (IsDeviceName(path)) {
        problem = path + " is a device" + rule;
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;  // not there yet: it will be made
    }
    if (const std::string kind = KindOf(attributes); !kind.empty()) {
        problem = path + " is " + kind + rule;
        return false;
    }
    // The path given is replaced, never what a link there names; a file its owner
    // made read-only is not replaced either.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        problem = path +
                  " is a symbolic link; a configuration is written to the path given, so give "
                  "the file it names";
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        problem = path + " is read-only; it is not replaced";
        return false;
    }
    return true;
}

namespace {

// A new file of our own in `dir` (with its separator), where the text goes before it
// replaces the target whole; its name in `temp`. INVALID_HANDLE_VALUE, and why in
// `error`, when none could be made.
HANDLE CreateTemp(const std::string& dir, std::string& temp, DWORD& error) {
    HANDLE created = INVALID_HANDLE_VALUE;
    error = ERROR_SUCCESS;
    for (int attempt = 0; created == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        // A short name of its own in the target's folder: a target's name may be as
        // long as the system allows.
        temp = dir + ".tarvikctl." + std::to_string(GetCurrentProcessId()) + "." +
               std::to_string(attempt) + ".tmp";
        created = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (created == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return created;
}

}  // namespace

bool WriteProfile(const std::string& path, const std::string& text, std::string& problem) {
    const std::string& target = path;
    if (!CheckProfileTarget(target, problem)) {
        return false;
    }
    std::size_t cut = target.size();
    while (cut > 0 && !IsSeparator(target[cut - 1]) && target[cut - 1] != ':') {
        --cut;
    }
    std::string temp;
    DWORD error = ERROR_SUCCESS;
    FileHandle h(CreateTemp(target.substr(0, cut), temp, error));
    if (!h.Ok()) {
        problem = Because("cannot write", path, error);
        return false;
    }
    bool ok = WriteAll(h.Get(), text) && FlushFileBuffers(h.Get());
    if (!ok) {
        problem = Because("cannot write", path, GetLastError());
    }
    if (!h.Close() && ok) {
        problem = Because("cannot write", path, GetLastError());
        ok = false;
    }
    // The path holds either its old content or the whole new one.
    if (ok && !MoveFileExA(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        problem = Because("cannot write", path, GetLastError());
        ok = false;
    }
    if (!ok) {
        DeleteFileA(temp.c_str());
    }
    return ok;
}

}  // namespace tarvik::cli
