#include "cli/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik::cli {

namespace {

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

std::string Because(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadProfile(const std::string& path, std::string& text, std::string& problem) {
    // Looked at before it is opened: opening a FIFO or a device can wait or act.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        problem = Because("cannot read", path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = path + " is " + KindOf(st.st_mode) + ", not a configuration file";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = Because("cannot read", path);
        return false;
    }
    // What was opened counts, in case the path changed since the look.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        problem = Because("cannot read", path);
    } else if (!S_ISREG(st.st_mode)) {
        problem = path + " is " + KindOf(st.st_mode) + ", not a configuration file";
        ok = false;
    }
    text.clear();
    const std::string tooLarge = path + " is larger than " + std::to_string(kMaxProfileBytes) +
                                 " bytes, not a configuration file";
    if (ok && static_cast<std::size_t>(st.st_size) > kMaxProfileBytes) {
        problem = tooLarge;
        ok = false;
    }
    char buf[4096];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            problem = Because("cannot read", path);
            ok = false;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxProfileBytes) {  // a file that grows while it is read
            problem = tooLarge;
            ok = false;
        }
    }
    close(fd);
    return ok;
}

namespace {

// Whether the file at `path` (not followed) may be replaced; `st` is what it is.
bool MayReplace(const std::string& path, const struct stat& st, std::string& problem) {
    if (S_ISLNK(st.st_mode)) {
        problem = path +
                  " is a symbolic link; a configuration is written to the path given, so give "
                  "the file it names";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = path + " is " + KindOf(st.st_mode) +
                  "; a configuration is written to a regular file only";
        return false;
    }
    // By its mode, not by access(): root may write anything, and must not replace
    // a file its owner made read-only either.
    if ((st.st_mode & 0222) == 0) {
        problem = path + " is read-only; it is not replaced";
        return false;
    }
    if (st.st_uid != geteuid() && geteuid() != 0) {
        problem = path + " belongs to another user; it is not replaced";
        return false;
    }
    if (st.st_nlink > 1) {
        problem = path +
                  " has other hard links, which a new file would leave behind; "
                  "it is not replaced";
        return false;
    }
    return true;
}

}  // namespace

bool CheckProfileTarget(const std::string& path, std::string& problem) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return true;  // not there yet: it will be made
    }
    return MayReplace(path, st, problem);
}

namespace {

// A new file of our own in `dir` (with its slash), where the text goes before it
// replaces the target whole; its name in `temp`. -1 when none could be made.
int CreateTemp(const std::string& dir, std::string& temp) {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        // A short name of its own in the target's folder: a target's name may be as
        // long as the system allows.
        temp =
            dir + ".tarvikctl." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        // Made with the permissions the umask gives a new file.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    return fd;
}

// The old file's owner, group and mode go to the new one. Where the group cannot be
// kept (not a member), its members lose what the mode gave them. False when the owner
// cannot be kept.
bool KeepOwner(int fd, bool existed, const struct stat& st, mode_t& mode) {
    if (!existed) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
        return true;
    }
    mode = st.st_mode & 07777;
    if (st.st_uid != geteuid() && fchown(fd, st.st_uid, st.st_gid) != 0) {
        return false;
    }
    if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(070);
    }
    return true;
}

}  // namespace

bool WriteProfile(const std::string& path, const std::string& text, std::string& problem) {
    struct stat st {};
    const bool existed = lstat(path.c_str(), &st) == 0;
    if (existed && !MayReplace(path, st, problem)) {
        return false;
    }
    const std::size_t slash = path.rfind('/');
    std::string temp;
    const int fd = CreateTemp(slash == std::string::npos ? "" : path.substr(0, slash + 1), temp);
    if (fd < 0) {
        problem = Because("cannot write", path);
        return false;
    }
    mode_t mode = 0;
    bool ok = KeepOwner(fd, existed, st, mode) && WriteAll(fd, text) && fchmod(fd, mode) == 0 &&
              fsync(fd) == 0;
    if (!ok) {
        problem = Because("cannot write", path);
    }
    if (close(fd) != 0 && ok) {
        problem = Because("cannot write", path);
        ok = false;
    }
    // The path itself is replaced: a link put there since the look is replaced too,
    // never followed.
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        problem = Because("cannot write", path);
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
    }
    return ok;
}

}  // namespace tarvik::cli
