#include "platform/win32/wholefile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both leave errno at the system's reason (0 for a refusal of our own), for
// callers that treat an absent file apart.
bool Fail(std::string* error, const std::string& path, const std::string& what, int reason = 0)
{
    if (error)
        *error = path + ": " + what;
    errno = reason;
    return false;
}

bool FailWithReason(std::string* error, const std::string& path, const char* what, int reason)
{
    return Fail(error, path, std::string(what) + ": " + std::strerror(reason), reason);
}

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

template <class Bytes> bool ReadInto(const char* path, size_t limit, Bytes* out, std::string* error)
{
    // Without O_NONBLOCK, opening a FIFO that nobody writes would wait forever
    // before the check below could refuse it; regular files ignore the flag.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return FailWithReason(error, path, "cannot open", errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int reason = errno;
        ::close(fd);
        return FailWithReason(error, path, "cannot open", reason);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Fail(error, path, std::string("not a regular file (") + KindOf(info.st_mode) + ")");
    }
    const std::string tooLarge = "larger than the limit of " + std::to_string(limit) + " bytes";
    if (uint64_t(info.st_size) > limit) {
        ::close(fd);
        return Fail(error, path, tooLarge + " (" + std::to_string(info.st_size) + " bytes)");
    }
    out->clear();
    // Memory that runs out is the system's refusal like any other, named as
    // such (never taken for a file that is wrong).
    try {
        out->reserve(size_t(info.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return FailWithReason(error, path, "cannot read", ENOMEM);
    }
    // The file may grow while it is read: read until its end, but never past
    // the limit.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int reason = errno;
            ::close(fd);
            return FailWithReason(error, path, "cannot read", reason);
        }
        if (got == 0)
            break;
        if (size_t(got) > limit - out->size()) {
            ::close(fd);
            return Fail(error, path, tooLarge);
        }
        try {
            out->insert(out->end(), buffer, buffer + got);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            return FailWithReason(error, path, "cannot read", ENOMEM);
        }
    }
    ::close(fd);
    return true;
}

// New files get the permissions fopen would give them; a replaced file keeps its own.
mode_t ModeFor(const struct stat* existing)
{
    if (existing)
        return existing->st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The output's stream writes through these, so that the reason of the first
// write that failed is kept for OutputFileFinish (stdio keeps only a flag).
ssize_t CookieWrite(void* cookie, const char* data, size_t size)
{
    auto* output = static_cast<OutputFile*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(output->descriptor, data + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (output->firstError == 0)
                output->firstError = wrote < 0 ? errno : ENOSPC;
            return 0;
        }
        done += size_t(wrote);
    }
    return ssize_t(done);
}

int CookieClose(void* cookie)
{
    auto* output = static_cast<OutputFile*>(cookie);
    const int closed = ::close(output->descriptor);
    if (closed != 0 && output->firstError == 0)
        output->firstError = errno;
    output->descriptor = -1;
    return closed;
}

// Temporary files being written, removed by the handler of the signals that
// end a program (kEndSignals) so that a program ended in the middle of a
// write leaves nothing beside its target. The names stay valid while they are listed: a slot is
// cleared only after the file was renamed or removed.
constexpr size_t kLiveSlots = 64;
// Interrupted, terminated, hung up (its terminal or session gone) and past the
// file-size limit (a shell's "ulimit -f": the write that passes it raises it).
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
std::atomic<const char*> gLive[kLiveSlots];

void RemoveLive()
{
    for (std::atomic<const char*>& slot : gLive)
        if (const char* name = slot.load())
            ::unlink(name);
}

void RemoveLiveAndDie(int signal)
{
    RemoveLive();
    ::signal(signal, SIG_DFL);
    ::raise(signal); // delivered once the handler returns: the program ends by the signal as before
}

// Installed where the program left the default action (checked at each
// output, as a program may set its own later): a program with its own
// handler (SDL's, which turns the signal into a quit message) ends its writes
// itself.
void HandleEndSignals()
{
    for (int signal : kEndSignals) {
        struct sigaction current
        {
        };
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = &RemoveLiveAndDie;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

void List(const OutputFile* output)
{
    HandleEndSignals();
    for (std::atomic<const char*>& slot : gLive) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, output->temporary.c_str()))
            return;
    }
}

void Unlist(const OutputFile* output)
{
    for (std::atomic<const char*>& slot : gLive) {
        const char* name = output->temporary.c_str();
        slot.compare_exchange_strong(name, nullptr);
    }
}

// The file a symbolic link leads to (through every link of a chain), so
// that writing through a link replaces its target and keeps the link. A
// name that is not a link is given back as it is.
std::string FollowLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0)
            return current;
        target[length] = '\0';
        const size_t slash = current.rfind('/');
        if (target[0] == '/' || slash == std::string::npos)
            current = target;
        else
            current = current.substr(0, slash + 1) + target;
    }
    return current; // a loop: the open below reports it
}

// Creates the temporary beside `target`: ".<name>.XXXXXX", or a shorter
// ".<start of name>.XXXXXX" when the name is too long to take 8 more bytes.
int CreateTemporary(const std::string& target, std::string* temporary)
{
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = target.substr(0, nameStart);
    const std::string name = target.substr(nameStart);
    *temporary = folder + "." + name + ".XXXXXX";
    int fd = ::mkostemp(temporary->data(), O_CLOEXEC);
    constexpr size_t kShortName = 200;
    if (fd < 0 && errno == ENAMETOOLONG && name.size() > kShortName) {
        *temporary = folder + "." + name.substr(0, kShortName) + ".XXXXXX";
        fd = ::mkostemp(temporary->data(), O_CLOEXEC);
    }
    return fd;
}

bool Attach(OutputFile* output, int descriptor)
{
    output->descriptor = descriptor;
    output->file =
        ::fopencookie(output, "wb", cookie_io_functions_t{nullptr, &CookieWrite, nullptr, &CookieClose});
    return output->file != nullptr;
}

} // namespace

bool WholeFileRead(const char* path, size_t limit, std::vector<uint8_t>* bytes, std::string* error)
{
    return ReadInto(path, limit, bytes, error);
}

bool WholeFileRead(const char* path, size_t limit, std::string* text, std::string* error)
{
    return ReadInto(path, limit, text, error);
}

bool OutputFileOpen(const char* path, OutputFile* output, std::string* error)
{
    output->temporary.clear();
    output->file = nullptr;
    output->descriptor = -1;
    output->firstError = 0;
    // stat follows every link, also those of /proc (/dev/stdout into a pipe),
    // whose text names no file: a device or FIFO is opened by the name given.
    struct stat info;
    const bool exists = ::stat(path, &info) == 0;
    output->target = exists && !S_ISREG(info.st_mode) ? std::string(path) : FollowLinks(path);
    if (exists && S_ISDIR(info.st_mode))
        return Fail(error, path, "cannot write: it is a folder");
    int fd = -1;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or FIFO (/dev/stdout, /dev/null) is written in place:
        // renaming over it would replace the device.
        fd = ::open(output->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        std::string temporary;
        fd = CreateTemporary(output->target, &temporary);
        if (fd < 0 && (errno == EACCES || errno == EPERM) && exists &&
            ::access(output->target.c_str(), W_OK) == 0) {
            // A file the user may write in a folder that takes no new file:
            // written in place, as the only way to write it at all.
            fd = ::open(output->target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        } else if (fd >= 0) {
            output->temporary = temporary;
            List(output);
            if (::fchmod(fd, ModeFor(exists ? &info : nullptr)) != 0) {
                const int reason = errno;
                ::close(fd);
                OutputFileAbandon(output);
                return FailWithReason(error, path, "cannot write", reason);
            }
        }
    }
    if (fd < 0)
        return FailWithReason(error, path, "cannot write", errno);
    if (!Attach(output, fd)) {
        const int reason = errno;
        ::close(fd);
        OutputFileAbandon(output);
        return FailWithReason(error, path, "cannot write", reason);
    }
    return true;
}

bool OutputFileFinish(OutputFile* output, std::string* error)
{
    if (!output->file)
        return Fail(error, output->target, "cannot write: not open");
    std::fclose(output->file); // flushes; the cookie keeps the first failure
    output->file = nullptr;
    int reason = output->firstError;
    if (reason == 0 && !output->temporary.empty() &&
        ::rename(output->temporary.c_str(), output->target.c_str()) != 0)
        reason = errno;
    if (reason != 0) {
        OutputFileAbandon(output);
        return FailWithReason(error, output->target, "cannot write", reason);
    }
    Unlist(output);
    output->temporary.clear();
    return true;
}

void OutputFileAbandon(OutputFile* output)
{
    if (output->file)
        std::fclose(output->file);
    output->file = nullptr;
    if (!output->temporary.empty())
        ::unlink(output->temporary.c_str());
    Unlist(output);
    output->temporary.clear();
}

void OutputFilesRemoveTemporaries()
{
    RemoveLive();
}

bool WholeFileWrite(const char* path, const void* data, size_t size, std::string* error)
{
    OutputFile output;
    if (!OutputFileOpen(path, &output, error))
        return false;
    if (size != 0)
        std::fwrite(data, 1, size, output.file); // a failure is kept for OutputFileFinish
    return OutputFileFinish(&output, error);
}
