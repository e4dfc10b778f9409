// The application itself under a file-size limit: a write past the limit must fail with EFBIG,
// as a full disk fails it, so that the order log keeps its rows queued and retries them; the
// kernel's default for SIGXFSZ would end the process at that write instead. The executable is
// started through prlimit, as a user or a service manager would limit it, and made to write past
// the limit at once: without a display its one line on standard error, into a file the limit
// cuts short.
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.hpp"
#include "tests/support/temp_home.hpp"

namespace velmora::gui {
namespace {

constexpr std::string_view kNoDisplay =
    "error while running velmora application: cannot open the display\n";

TEST(FileSizeLimit, AWritePastTheLimitFailsAndTheApplicationGoesOn) {
    constexpr std::size_t kLimit = 16;
    const testing::TempHome home;
    test::ChildProcess child(
        {"/usr/bin/prlimit", "--fsize=" + std::to_string(kLimit), "--", test::velmora_gui_path()},
        {{"DISPLAY", std::nullopt},
         {"WAYLAND_DISPLAY", std::nullopt},
         {"HOME", home.path().string()}});
    // 153 (128 + SIGXFSZ) when the signal ends the process at its first write past the limit.
    EXPECT_EQ(child.wait(), 101);
    EXPECT_EQ(child.standard_error(), kNoDisplay.substr(0, kLimit));
}

}  // namespace
}  // namespace velmora::gui
