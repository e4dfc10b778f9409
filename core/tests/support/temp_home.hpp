// Test fixtures for code that reads the environment, the home directory or the working directory:
// a scoped environment variable, a temporary folder, a temporary home directory and a scoped
// working directory. These are process-wide, so tests using them must not run on several threads
// at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::testing {

// Sets (or, given nullopt, unsets) one environment variable; restores the old value on
// destruction.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Makes `folder` the working directory until the fixture goes.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& folder);
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory();

  private:
    std::filesystem::path previous_;
};

// A temporary directory that HOME names while the fixture lives.
class TempHome {
  public:
    TempHome();

    const std::filesystem::path& path() const { return directory_.path(); }
    // HOME/.config/velmora/config.toml, where the configuration is looked for.
    std::filesystem::path config_path() const;
    // Writes `contents` to config_path(), creating its folders.
    void write_config(const std::string& contents) const;

  private:
    TempDir directory_;
    ScopedEnvironment home_;
};

// The whole content of a file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace velmora::testing
