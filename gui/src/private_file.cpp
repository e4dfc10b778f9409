/*
 * Opens a file by name and checks it through the descriptor obtained, so type and mode are those
 * of the very file opened even if the name changes meanwhile. FileDescriptor owns that descriptor,
 * so each early return after the open closes it.
 */
#include "private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "error.hpp"

namespace velmora::gui {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

std::string os_error(const std::filesystem::path& path, int code) {
    return fmt::format("{}: {}", path.string(), IoError::from_errno(code).message);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check, a self-move would close the descriptor it has to keep.
    if (this != &other) {
        (void)close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    (void)close();
}

std::expected<void, std::string> FileDescriptor::close() {
    if (fd_ < 0) {
        return {};
    }
    // The member becomes -1 before the result is known, so no second close can hit a number since
    // reused. On Linux a close that answers EINTR has still freed the descriptor, hence no
    // failure.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
        return std::unexpected(IoError::from_errno(errno).message);
    }
    return {};
}

std::expected<std::optional<FileDescriptor>, std::string> open_private_file(
    const std::filesystem::path& path, int access, IfMissing if_missing) {
    // O_NONBLOCK: a fifo planted at the name must not hold the opening thread up; it is refused
    // below as not a regular file, and regular files ignore the flag.
    int flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (if_missing == IfMissing::create) {
        flags |= O_CREAT;
    }
    FileDescriptor file(::open(path.c_str(), flags, kOwnerOnly));
    if (file.get() < 0) {
        // errno is copied before the formatting calls below can overwrite it.
        const int code = errno;
        if (code == ENOENT && if_missing == IfMissing::skip) {
            return std::nullopt;
        }
        if (code == ELOOP) {
            return std::unexpected(
                fmt::format("{} is a symbolic link, not followed", path.string()));
        }
        return std::unexpected(os_error(path, code));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return std::unexpected(os_error(path, errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(fmt::format("{} is not a regular file", path.string()));
    }
    // The mode given to open applies only to a file it creates. An earlier file at 0644 differs
    // from 0600 and is changed here.
    if ((status.st_mode & 07777) != kOwnerOnly && ::fchmod(file.get(), kOwnerOnly) != 0) {
        return std::unexpected(fmt::format("unable to make {} private: {}", path.string(),
                                           IoError::from_errno(errno).message));
    }
    // Reads and writes wait for the disk as usual.
    if (::fcntl(file.get(), F_SETFL, access & O_APPEND) != 0) {
        return std::unexpected(os_error(path, errno));
    }
    return std::optional<FileDescriptor>(std::move(file));
}

}  // namespace velmora::gui
