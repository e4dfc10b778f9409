#include "support/read_only_folder.hpp"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace velmora::testing {
namespace {

using CapabilitySets = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

// The calling thread's capability sets: capabilities belong to a thread, not to the process.
CapabilitySets thread_capabilities(__user_cap_header_struct& header) {
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilitySets sets{};
    if (::syscall(SYS_capget, &header, sets.data()) != 0) {
        throw std::system_error(errno, std::generic_category(), "capget");
    }
    return sets;
}

// Turns the thread's file-access override on or off; answers whether it was on before.
bool set_access_override(bool on) {
    __user_cap_header_struct header{};
    CapabilitySets sets = thread_capabilities(header);
    constexpr unsigned kBit = 1U << CAP_DAC_OVERRIDE;  // in the first of the sets
    const bool was_on = (sets[0].effective & kBit) != 0;
    if (on) {
        sets[0].effective |= kBit & sets[0].permitted;
    } else {
        sets[0].effective &= ~kBit;
    }
    if (::syscall(SYS_capset, &header, sets.data()) != 0) {
        throw std::system_error(errno, std::generic_category(), "capset");
    }
    return was_on;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    struct stat status {};
    if (::stat(folder_.c_str(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "stat " + folder_.string());
    }
    previous_mode_ = status.st_mode & 07777;
    if (::chmod(folder_.c_str(), 0555) != 0) {
        throw std::system_error(errno, std::generic_category(), "chmod " + folder_.string());
    }
    override_dropped_ = set_access_override(false);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    try {
        if (override_dropped_) {
            (void)set_access_override(true);
        }
    } catch (const std::system_error&) {
        // The thread keeps running without the override; the folder is restored all the same.
    }
    (void)::chmod(folder_.c_str(), previous_mode_);
}

}  // namespace velmora::testing
