#include "testing/descriptors.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// The highest soft limit used while descriptors are taken.
constexpr rlim_t kTakenLimit = 256;

} // namespace

DescriptorsTaken::DescriptorsTaken(int free)
{
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min(saved_.rlim_cur, kTakenLimit);
    setrlimit(RLIMIT_NOFILE, &low);
    taken_.reserve(size_t(low.rlim_cur)); // no allocation while they are taken
    for (int fd = 0; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        taken_.push_back(fd);
    }
    for (int i = 0; i < free && !taken_.empty(); ++i) {
        close(taken_.back());
        taken_.pop_back();
    }
}

DescriptorsTaken::~DescriptorsTaken()
{
    for (int fd : taken_) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &saved_);
}
