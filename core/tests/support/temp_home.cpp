/*
 * Changes process-wide state in constructors and undoes it in destructors: environment variables,
 * temporary folders and the working directory. TempHome joins two of these, a TempDir and a
 * ScopedEnvironment that points HOME at it. Because each object restores what it found, nested
 * ones must end in reverse order.
 */
#include "support/temp_home.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace velmora::testing {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Copies the text, since the pointer from getenv may not outlive the setenv or unsetenv below.
    // An unset variable leaves previous_ empty, which differs from one set to "".
    if (const char* old = ::getenv(name_.c_str())) {
        previous_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern, which then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

// directory_ is declared before home_, so its path exists here, and HOME is restored before the
// folder is removed.
TempHome::TempHome() : home_("HOME", directory_.path().string()) {}

std::filesystem::path TempHome::config_path() const {
    return path() / ".config" / "velmora" / "config.toml";
}

void TempHome::write_config(const std::string& contents) const {
    std::filesystem::create_directories(config_path().parent_path());
    std::ofstream(config_path(), std::ios::binary) << contents;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velmora::testing
