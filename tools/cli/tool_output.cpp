#include "tools/cli/tool_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace ToolCli {
namespace {

int gFirstError = 0; // errno of the first write to standard output that failed
bool gWatching = false;

ssize_t WriteOut(void*, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(STDOUT_FILENO, data + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (gFirstError == 0) {
                gFirstError = wrote < 0 ? errno : ENOSPC;
            }
            return 0; // stdio then sets the stream's error flag
        }
        done += size_t(wrote);
    }
    return ssize_t(done);
}

} // namespace

void WatchOutput()
{
    if (gWatching) {
        return;
    }
    std::FILE* watched =
        ::fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, &WriteOut, nullptr, nullptr});
    if (!watched) {
        return; // out of memory: the plain stream's flag still shows a failure
    }
    std::fflush(stdout);
    if (::isatty(STDOUT_FILENO)) {
        std::setvbuf(watched, nullptr, _IOLBF, BUFSIZ);
    }
    stdout = watched; // glibc's stdout is a variable: printf, puts and fputs use it
    gWatching = true;
}

int Finish(int status)
{
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    if (flushed && !std::ferror(stdout)) {
        return status;
    }
    const int reason = gFirstError != 0 ? gFirstError : !flushed ? flushError : EIO;
    std::fprintf(stderr, "standard output: %s\n", std::strerror(reason));
    return status == 0 ? 1 : status;
}

} // namespace ToolCli
