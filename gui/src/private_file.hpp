// The order log's own files (the database, its journal files, the backlog and what is set aside
// from it) hold the user's orders: they are opened without following a link that someone may have
// planted at their name, and are readable and writable by their owner only, whether this run
// created them or an earlier one left them more open. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace velmora::gui {

// An open file descriptor, closed when dropped.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    int get() const { return fd_; }
    // Closes now, answering the operating system's failure; a write can first show there.
    std::expected<void, std::string> close();

  private:
    int fd_;
};

enum class IfMissing { create, skip };

// Opens the regular file at `path` with `access` (O_RDONLY, O_WRONLY or O_RDWR, maybe O_APPEND)
// and makes it mode 0600. A missing file is created 0600 (IfMissing::create) or answered as none
// (IfMissing::skip). Refused, without opening anything through it, when `path` is a symbolic
// link or not a regular file; the text names the path.
std::expected<std::optional<FileDescriptor>, std::string> open_private_file(
    const std::filesystem::path& path, int access, IfMissing if_missing);

}  // namespace velmora::gui
