#include "config/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace velmora::config {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int get() const { return fd_; }

    // Closes now, so that a failure the kernel reports only at close is seen.
    std::expected<void, IoError> close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) {
            return std::unexpected(IoError::from_errno(errno));
        }
        return {};
    }

  private:
    int fd_;
};

// A file that is removed again unless it was renamed into place.
class TemporaryFile {
  public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!renamed_) {
            ::unlink(path_.c_str());
        }
    }

    FileDescriptor& descriptor() { return fd_; }

    std::expected<void, IoError> rename_to(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return std::unexpected(IoError::from_errno(errno));
        }
        renamed_ = true;
        return {};
    }

  private:
    FileDescriptor fd_;
    std::string path_;
    bool renamed_ = false;
};

std::expected<void, IoError> write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(IoError::from_errno(errno));
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Writing in place went through a link to its target (a configuration folder kept elsewhere and
// linked in); renaming over the link itself would silently replace it by a plain file.
std::filesystem::path follow_links(std::filesystem::path path) {
    constexpr int kernel_link_limit = 40;
    for (int hop = 0; hop < kernel_link_limit; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error)) {
            return path;
        }
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            return path;
        }
        path = target.is_absolute() ? std::move(target) : path.parent_path() / target;
    }
    return path;
}

// Makes the rename itself durable. The new text is already in place when this fails, so the
// failure is not the caller's: there is nothing it could do about it.
void sync_directory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(IoError::from_errno(errno));
    }
    std::string contents;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(IoError::from_errno(errno));
        }
        if (count == 0) {
            return contents;
        }
        contents.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

std::expected<void, IoError> replace_file_atomically(const std::filesystem::path& path,
                                                     std::string_view contents) {
    const std::filesystem::path target = follow_links(path);
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    // Same folder, so the rename never crosses a file system; mkostemp creates it 0600.
    std::string temporary_path =
        (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary_path.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(IoError::from_errno(errno));
    }
    TemporaryFile temporary(fd, std::move(temporary_path));
    FileDescriptor& descriptor = temporary.descriptor();
    // The file may have held a password before; whatever the umask, only the owner reads it.
    if (::fchmod(descriptor.get(), S_IRUSR | S_IWUSR) != 0) {
        return std::unexpected(IoError::from_errno(errno));
    }
    if (auto written = write_all(descriptor.get(), contents); !written) {
        return written;
    }
    if (::fsync(descriptor.get()) != 0) {
        return std::unexpected(IoError::from_errno(errno));
    }
    if (auto closed = descriptor.close(); !closed) {
        return closed;
    }
    if (auto renamed = temporary.rename_to(target); !renamed) {
        return renamed;
    }
    sync_directory(directory);
    return {};
}

}  // namespace velmora::config
