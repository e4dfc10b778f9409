/*
 * Makes the folder or changes the working directory on construction and undoes it on destruction,
 * where a failure is dropped so that the destructor does not throw.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace velmora::test {

TempDir::TempDir() {
    std::string name = "/tmp/velmora-test-XXXXXX";
    // mkdtemp replaces the X's in place, so name is the real path only afterwards.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = name;
}

TempDir::~TempDir() {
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

}  // namespace velmora::test
