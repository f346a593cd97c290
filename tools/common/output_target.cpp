/*
 * Opens a render's output either in place, where fd_ is the stream itself, or as a temporary that
 * finish() later gives its final name; inPlace_ tells the two apart. open() resolves the path and
 * picks the case, openTemporary() creates the file, and the caller writes through fd() before it
 * calls finish(). abandon() cleans up after failures and in the destructor, and removes nothing
 * after a successful finish(). A temporary's name is also kept in globals, because the signal
 * handler cannot reach the object; they hold one name at a time.
 */
#include "output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace render {
namespace {

// The handler sets this while normal code polls it through stopRequested(), hence volatile and
// sig_atomic_t.
volatile std::sig_atomic_t gStop = 0;
// The temporary that has a name right now, for the signal handler.
char gNamedTemporary[PATH_MAX] = {};
volatile std::sig_atomic_t gHaveNamedTemporary = 0;

// The first signal only sets the flag, so that the render can stop in order; a second one finds it
// set and leaves from inside the handler. unlink and _exit may be called there, unlike exit, which
// would run exit handlers and flush stdio.
extern "C" void onStopSignal(int)
{
    if (gStop == 0) {
        gStop = 1;
        return;
    }
    if (gHaveNamedTemporary)
        unlink(gNamedTemporary);
    _exit(130);
}

void rememberNamed(const std::string& path)
{
    // The path is copied first and the flag set last, because the handler unlinks whatever the
    // array holds once the flag is set.
    std::snprintf(gNamedTemporary, sizeof gNamedTemporary, "%s", path.c_str());
    gHaveNamedTemporary = 1;
}

void forgetNamed() { gHaveNamedTemporary = 0; }

std::string folderOf(const std::string& path)
{
    // "a/b.wav" gives "a", "b.wav" gives "." and "/b.wav" gives "/", where a plain cut would leave
    // an empty name.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a symlink chain ends, also when the last link points at nothing yet.
bool followLinks(const std::string& path, std::string* target, std::string* error)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char link[PATH_MAX];
        // readlink adds no terminating zero, so one byte is kept free for it.
        ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *error = "cannot follow the link " + at + ": " + std::strerror(errno);
            return false;
        }
        link[n] = '\0';
        // A relative link counts from the folder that holds it: /a/x pointing at b/y becomes
        // /a/b/y.
        at = link[0] == '/' ? std::string(link) : folderOf(at) + "/" + link;
    }
    *error = "cannot follow the link " + path + ": too many levels of links";
    return false;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

OutputTarget::~OutputTarget() { abandon(); }

// folder must be the target's own, since finish() links or renames within it and neither works
// across file systems. finalPath_ must already be set, as the messages name it.
bool OutputTarget::openTemporary(const std::string& folder, std::string* error)
{
    folder_ = folder;
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)) {
        struct stat st;
        if (errno == ENOENT && stat(folder.c_str(), &st) != 0) {
            *error = "cannot write " + finalPath_ + ": the folder " + folder + " does not exist";
            return false;
        }
        // A file system without unnamed files: a short hidden name, so that any name
        // the file system allows for the output also works for the temporary.
        temporaryPath_ = folder + "/.sonivane-" + std::to_string(static_cast<long>(getpid())) + ".part";
        // Recorded before the file exists, so that a second stop signal cannot fall between its
        // creation and the record; a failed open takes the record back.
        rememberNamed(temporaryPath_);
        fd_ = ::open(temporaryPath_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0)
            forgetNamed();
        namedTemporary_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        *error = "cannot write " + finalPath_ + ": " + std::strerror(errno);
        return false;
    }
    ownsFd_ = true;
    seekable_ = true;
    return true;
}

OutputKind outputKind(const std::string& output)
{
    if (output == "-")
        return OutputKind::StandardOutput;
    struct stat st, out;
    if (stat(output.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return OutputKind::File;
    // Equal device and inode mean the same file whatever the path, so /dev/stdout is recognised,
    // and so is the name of a file the shell redirected to.
    if (fstat(1, &out) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
        return OutputKind::StandardOutput;
    return S_ISREG(st.st_mode) ? OutputKind::File : OutputKind::Stream;
}

bool OutputTarget::open(const std::string& output, std::string* error)
{
    abandon();
    if (output.empty()) {
        *error = "the output name is empty";
        return false;
    }
    struct stat out;
    const bool haveStdout = fstat(1, &out) == 0;
    if (output == "-") {
        fd_ = 1;
        inPlace_ = true;
        // Standard output counts as rewritable only as a regular file whose position is still 0;
        // behind earlier output it is a forward-only stream.
        seekable_ = haveStdout && S_ISREG(out.st_mode) && lseek(1, 0, SEEK_CUR) == 0;
        return true;
    }
    // stat follows every link, also the kernel's own (/dev/stdout to /proc/self/fd/1 to
    // a pipe); a regular file is then written through its real path.
    struct stat st;
    if (stat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + output + ": it is a folder";
            return false;
        }
        if (haveStdout && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
            fd_ = 1;
            inPlace_ = true;
                seekable_ = S_ISREG(out.st_mode) && lseek(1, 0, SEEK_CUR) == 0;
            return true;
        }
        finalPath_ = output;
        if (S_ISREG(st.st_mode)) {
            // With the real path, the later rename replaces the file itself and not a link that
            // points at it.
            char* real = realpath(output.c_str(), nullptr);
            if (real != nullptr) {
                finalPath_ = real;
                std::free(real);
            }
        }
        if (!S_ISREG(st.st_mode)) {
            fd_ = ::open(output.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) {
                *error = "cannot write " + output + ": " + std::strerror(errno);
                return false;
            }
            ownsFd_ = true;
            inPlace_ = true;
            finalPath_.clear();
            return true;
        }
        const std::string& target = finalPath_;
        // A rename needs write permission on the folder, not on the file, so without this check a
        // read-only file would be replaced.
        if (access(target.c_str(), W_OK) != 0) {
            *error = "cannot write " + output + ": " + std::strerror(errno) + "; the file is left as it was";
            return false;
        }
        replacing_ = true;
        if (!openTemporary(folderOf(target), error))
            return false;
        // The replacement keeps what the user gave the old file.
        if (fchmod(fd_, st.st_mode & 07777) != 0 || ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
                                                     geteuid() == 0 && fchown(fd_, st.st_uid, st.st_gid) != 0)) {
            *error = "cannot give the new " + output + " the old file's mode: " + std::strerror(errno);
            abandon();
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        *error = "cannot write " + output + ": " + std::strerror(errno);
        return false;
    }
    // A new file, perhaps at the end of a link that points at nothing yet.
    std::string target;
    if (!followLinks(output, &target, error))
        return false;
    finalPath_ = target;
    return openTemporary(folderOf(target), error);
}

bool OutputTarget::finish(std::string* error)
{
    if (fd_ < 0) {
        *error = "no open output";
        return false;
    }
    if (inPlace_) {
        bool ok = true;
        // Standard output is not owned, so it stays open for the rest of the process.
        if (ownsFd_ && close(fd_) != 0) {
            *error = "closing the output failed: " + std::string(std::strerror(errno));
            ok = false;
        }
        fd_ = -1;
        ownsFd_ = false;
        return ok;
    }
    if (!namedTemporary_) {
        // linkat never overwrites. If the name has appeared since open(), it fails with EEXIST and
        // the code goes on to the rename below, which replaces that file.
        if (!replacing_ &&
            linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, finalPath_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            close(fd_);
            fd_ = -1;
            return true;
        }
        if (!replacing_ && errno != EEXIST) {
            *error = "cannot write " + finalPath_ + ": " + std::strerror(errno);
            abandon();
            return false;
        }
        // Replacing: a name first, then one rename over the old file.
        temporaryPath_ = folder_ + "/.sonivane-" + std::to_string(static_cast<long>(getpid())) + ".part";
        rememberNamed(temporaryPath_);
        if (linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, temporaryPath_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            forgetNamed();
            *error = "cannot write " + finalPath_ + ": " + std::strerror(errno);
            temporaryPath_.clear();
            abandon();
            return false;
        }
        namedTemporary_ = true;
    }
    // Closing before the rename lets a late write error show while the old file is still in place.
    if (close(fd_) != 0) {
        fd_ = -1;
        *error = "closing " + finalPath_ + " failed: " + std::strerror(errno);
        abandon();
        return false;
    }
    fd_ = -1;
    if (std::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        *error = "cannot write " + finalPath_ + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    forgetNamed();
    temporaryPath_.clear();
    namedTemporary_ = false;
    return true;
}

void OutputTarget::abandon()
{
    if (fd_ >= 0 && ownsFd_)
        close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    // namedTemporary_ is set only once this object has created the name, so a foreign file that
    // made O_EXCL fail is not removed. The unlink comes before forgetNamed(), so the handler knows
    // the name until it is gone.
    if (namedTemporary_ && !temporaryPath_.empty()) {
        unlink(temporaryPath_.c_str());
        forgetNamed();
    }
    namedTemporary_ = false;
    temporaryPath_.clear();
}

void installStopHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The mask holds all three signals back while the handler runs for one of them, so its test
    // and change of gStop are not interrupted by another.
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // A reader that goes away (head, a closed pipe) ends the writes with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return gStop != 0; }

}  // namespace render
