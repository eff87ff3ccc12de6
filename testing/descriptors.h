#pragma once
// Running a step of a test with (almost) no free file descriptor, as a
// process that has used up its limit: the system refuses every open beyond
// the ones left with EMFILE.

#include <sys/resource.h>

#include <vector>

/// Takes every free file descriptor but `free` while it lives (the soft limit
/// lowered to at most 256 for the time, so that taking them is quick), and
/// gives them back when it ends. Keep its life short: the sanitizers need
/// descriptors of their own to report.
class DescriptorsTaken
{
  public:
    explicit DescriptorsTaken(int free);
    ~DescriptorsTaken();
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

  private:
    rlimit saved_{};
    std::vector<int> taken_;
};
