// The web view tests' X server wrapper, stopped while its command has a process that ignores
// TERM: it still ends, kills that process and leaves no folder behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "tests/support/temp_home.hpp"

namespace velmora::gui {
namespace {

using namespace std::chrono_literals;

// Whether the process still runs; one that ended but was not collected yet counts as gone.
bool runs(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto after_name = line.rfind(") ");
    return after_name != std::string::npos && line.compare(after_name + 2, 1, "Z") != 0;
}

std::string read_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(WithXvfb, StoppedWhileItsCommandIgnoresTermItKillsTheCommandAndRemovesItsFolders) {
    const testing::TempDir folders;      // the wrapper's TMPDIR: it makes its folders here
    const testing::TempDir observation;  // where the command tells its pid, apart from them
    const std::filesystem::path pid_file = observation.path() / "pid";
    // The pid is written only once TERM is ignored, so the wrapper's TERM comes after that.
    const std::string command = "trap '' TERM; echo $$ > '" + pid_file.string() + ".new'; mv '" +
                                pid_file.string() + ".new' '" + pid_file.string() +
                                "'; exec sleep 1000";
    test::ChildProcess wrapper(
        {VELMORA_WITH_XVFB, "64x64x24", "/bin/sh", "-c", command},
        {{"TMPDIR", folders.path().string()}, {"VELMORA_XVFB_STOP_SECONDS", "1"}});
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(pid_file); }, 60s))
        << wrapper.standard_error();
    const std::string pid = read_line(pid_file);
    ASSERT_TRUE(runs(pid));

    wrapper.signal(SIGTERM);
    EXPECT_EQ(wrapper.wait(60s), 143) << "the wrapper did not end by itself";
    EXPECT_FALSE(runs(pid)) << "the command that ignores TERM still runs";
    EXPECT_TRUE(std::filesystem::is_empty(folders.path()))
        << "left: " << std::filesystem::directory_iterator(folders.path())->path();
}

}  // namespace
}  // namespace velmora::gui
