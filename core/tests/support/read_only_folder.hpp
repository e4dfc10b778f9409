// Test fixture: a folder nobody may write into while it lives, for tests of saves that must
// fail without changing anything. Its mode becomes 0555; when the test runs as root, the calling
// thread (and every thread it starts meanwhile) also gives up the capability that lets root
// write anyway, so the kernel refuses as it would refuse any user. Restores both at the end.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace velmora::testing {

class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    ~ReadOnlyFolder();

  private:
    std::filesystem::path folder_;
    ::mode_t previous_mode_ = 0;
    bool override_dropped_ = false;
};

}  // namespace velmora::testing
