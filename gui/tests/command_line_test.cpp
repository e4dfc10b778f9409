// The command line of velmora-gui: the parser's outcomes, the debug switch, and the executable's
// own streams and exit statuses.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "debug.hpp"
#include "support/child_process.hpp"
#include "tests/support/temp_home.hpp"

namespace velmora::gui {
namespace {

std::variant<Args, EarlyExit> parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "velmora-gui");
    return parse_command_line(arguments);
}

TEST(CommandLine, ReadsTheDebugSwitchAndEndsEarlyForHelpAndUsageErrors) {
    struct Case {
        std::vector<const char*> arguments;
        std::optional<bool> debug;  // none: the process ends early
        int status = 0;
    };
    const Case cases[] = {
        {{}, false},
        {{"-d"}, true},
        {{"--debug"}, true},
        {{"-h"}, std::nullopt, 0},
        {{"--help"}, std::nullopt, 0},
        {{"-d", "--help"}, std::nullopt, 0},
        {{"--verbose"}, std::nullopt, 2},
        {{"-x"}, std::nullopt, 2},
        {{"stray"}, std::nullopt, 2},
        {{"-d", "stray"}, std::nullopt, 2},
        {{"--version"}, std::nullopt, 2},
        {{"--debug=false"}, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
        const auto parsed = parse(c.arguments);
        if (c.debug) {
            ASSERT_TRUE(std::holds_alternative<Args>(parsed)) << shown;
            EXPECT_EQ(std::get<Args>(parsed).debug, *c.debug) << shown;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed)) << shown;
        const EarlyExit& early = std::get<EarlyExit>(parsed);
        EXPECT_EQ(early.status, c.status) << shown;
        // Help goes to standard output only, a usage error to standard error only.
        EXPECT_EQ(early.standard_output.empty(), c.status != 0) << shown;
        EXPECT_EQ(early.standard_error.empty(), c.status == 0) << shown;
    }
}

TEST(CommandLine, HelpNamesTheCommandItsPurposeAndTheSwitch) {
    const auto parsed = parse({"-h"});
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed));
    const std::string& help = std::get<EarlyExit>(parsed).standard_output;
    EXPECT_NE(help.find("Velmora GUI"), std::string::npos) << help;
    EXPECT_NE(help.find("velmora-gui"), std::string::npos) << help;
    EXPECT_NE(help.find("-d,--debug"), std::string::npos) << help;
    EXPECT_NE(help.find("Enable debug logging to stderr"), std::string::npos) << help;

    const auto refused = parse({"stray"});
    const std::string& error = std::get<EarlyExit>(refused).standard_error;
    EXPECT_NE(error.find("stray"), std::string::npos) << error;
    EXPECT_NE(error.find("Usage: velmora-gui"), std::string::npos) << error;
}

TEST(DebugSwitch, SetsTheVariableToOneWhateverItHeldAndOnlyWithTheSwitch) {
    const testing::ScopedEnvironment zero("VELMORA_DEBUG", "0");
    apply_debug_switch(Args{.debug = false});
    EXPECT_STREQ(std::getenv("VELMORA_DEBUG"), "0");
    apply_debug_switch(Args{.debug = true});
    EXPECT_STREQ(std::getenv("VELMORA_DEBUG"), "1");
}

TEST(DebugSwitch, IsReadOnceAndLaterChangesHaveNoEffect) {
    // ctest starts this test with VELMORA_DEBUG unset, in a process of its own.
    ASSERT_EQ(std::getenv("VELMORA_DEBUG"), nullptr);
    EXPECT_FALSE(debug_enabled());
    const testing::ScopedEnvironment on("VELMORA_DEBUG", "1");
    EXPECT_FALSE(debug_enabled());
}

TEST(Executable, PrintsHelpOrUsageErrorsOnTheRightStreamWithTheRightStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool to_standard_output;
    };
    const Case cases[] = {
        {{"-h"}, 0, true},
        {{"--bogus"}, 2, false},
        {{"stray"}, 2, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {test::velmora_gui_path()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        test::ChildProcess child(argv, {});
        EXPECT_EQ(child.wait(), c.status) << c.arguments.front();
        EXPECT_EQ(child.standard_output().empty(), !c.to_standard_output) << c.arguments.front();
        EXPECT_EQ(child.standard_error().empty(), c.to_standard_output) << c.arguments.front();
    }
}

TEST(Executable, WithoutADisplayTheShellCannotBeBuiltAndEndsWithStatus101) {
    const testing::TempHome home;
    test::ChildProcess child({test::velmora_gui_path(), "-d"}, {{"DISPLAY", std::nullopt},
                                                                {"WAYLAND_DISPLAY", std::nullopt},
                                                                {"HOME", home.path().string()}});
    EXPECT_EQ(child.wait(), 101);
    EXPECT_EQ(child.standard_error(),
              "error while running velmora application: cannot open the display\n");
    EXPECT_EQ(child.standard_output(), "");
}

}  // namespace
}  // namespace velmora::gui
