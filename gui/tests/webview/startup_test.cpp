// The application as run() starts it, in the real web view: the window's title, the page's
// version badge and the command layer's answers as the page receives them; and the executable
// itself opening its window without a word when its configuration is broken.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "run.hpp"
#include "setup.hpp"
#include "support/child_process.hpp"
#include "support/shell_harness.hpp"
#include "support/x_windows.hpp"
#include "tests/support/temp_home.hpp"

namespace velmora::gui::testing {
namespace {

// Compared in full with the window's title, so it has to follow the version built into the
// application, as do the badge and get_version texts below.
constexpr std::string_view kTitle = "velmora v0.9.147 (9b197cce)";

// A failed start is recorded with its error and gives null. EXPECT is used since gtest's ASSERT
// macros can only return from a void function.
std::unique_ptr<shell::Application> started(std::optional<config::Config> config) {
    auto app = start_application(std::move(config));
    EXPECT_TRUE(app) << app.error();
    return app ? std::move(*app) : nullptr;
}

// Catching inside the script turns a refused command into a value to compare: {"ok":...} when the
// promise resolves, {"error":...} when it rejects. The arguments are pasted in as JavaScript
// source, so "undefined" calls the command without any.
std::string outcome_of(ShellHarness& shell, std::string_view command, std::string_view args) {
    auto outcome =
        shell.run("try { return { ok: await velmora.invoke(\"" + std::string(command) + "\", " +
                  std::string(args) + ") }; } catch (e) { return { error: e }; }");
    return outcome.value_or(outcome.error());
}

TEST(Startup, TheWindowAndThePageShowTheBuildsVersion) {
    ShellHarness shell(started(std::nullopt));
    EXPECT_EQ(gtk_window_get_title(shell.window()), kTitle);
    EXPECT_TRUE(
        shell.wait_for_result("return document.getElementById('version-badge').textContent;",
                              R"j("v0.9.147 (9b197cce)")j"));
    EXPECT_EQ(outcome_of(shell, "get_version", "undefined"), R"j({"ok":"0.9.147 (9b197cce)"})j");
}

TEST(Startup, ThePageGetsTheCommandLayersAnswers) {
    ShellHarness shell(started(std::nullopt));
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view outcome;
    };
    // Command names are matched exactly, by case and by underscore. The last two rows differ in
    // kind: an unknown command is refused by name, while a known one with complete arguments gets
    // as far as the missing connection.
    const Case cases[] = {
        {"Connect", "undefined", R"({"error":"Command Connect not found"})"},
        {"get-state", "undefined", R"({"error":"Command get-state not found"})"},
        {"switch_account", "{}",
         "{\"error\":\"invalid args `accountId` for command `switch_account`: command "
         "switch_account missing required key accountId\"}"},
        // Closing by a position code alone would pass the close guard; the page has no such
        // command.
        {"close_position", R"({"accountId":"A1","positionCode":"P1","symbol":"A"})",
         R"({"error":"Command close_position not found"})"},
        {"close_symbol_position", R"({"accountId":"A1","symbol":"A","fraction":1})",
         R"({"error":"Not connected"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome_of(shell, c.command, c.args), c.outcome) << c.command;
    }
}

TEST(Startup, TheSetupHookHoldsTheLoadedConfigurationInANewGuiState) {
    ShellHarness shell(started(std::nullopt));
    // Starting the application has already set the title, so it is overwritten first; otherwise
    // the check at the end would pass even if setup left the title alone.
    gtk_window_set_title(shell.window(), "velmora");
    config::Config loaded;
    loaded.broker.base_url = "https://demo.example";
    const auto gui = setup(shell.app(), loaded);
    EXPECT_EQ(gui->config.get(), loaded);
    EXPECT_EQ(gtk_window_get_title(shell.window()), kTitle);
}

TEST(Startup, ABrokenConfigurationStartsTheWindowAndSaysWhereTheFileFailed) {
    const velmora::testing::TempHome home;
    home.write_config("[broker\nbase_url = ");
    test::ChildProcess app({test::velmora_gui_path()}, {{"HOME", home.path().string()}});
    // The window belongs to another process, so it is looked for by title among the X server's
    // windows.
    const auto has_window = [] {
        const auto titles = x_window_titles();
        return std::ranges::find(titles, kTitle) != titles.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waiting on the child for 100 ms paces the loop and also ends it early if the application
    // exits, so a crash does not cost the full 20 seconds.
    while (!has_window() && std::chrono::steady_clock::now() < deadline && !app.wait(100ms)) {
    }
    EXPECT_TRUE(has_window()) << app.standard_error();
    EXPECT_EQ(app.wait(0ms), std::nullopt) << "the application ended";
    // "[broker" is seven characters long, so the parser meets the line's end at column 8. Equality
    // with the whole of standard error also shows that nothing else was printed.
    EXPECT_EQ(app.standard_error(), "[config] Failed to parse " + home.config_path().string() +
                                        ": Error while parsing table header at line 1, column 8\n");
    EXPECT_EQ(app.standard_output(), "");
    // The broken file must be left as the user wrote it, not replaced by defaults.
    EXPECT_EQ(velmora::testing::read_file(home.config_path()), "[broker\nbase_url = ");
}

// The start-up's line on a file it could not read names the key, never the value: here the
// password, typed without quotes.
TEST(Startup, AnUnquotedPasswordIsNamedByItsKeyAndNeverPrinted) {
    // Declared before the child process, so the directory outlives the application that reads from
    // it. Bare digits are a valid integer, so this file fails on the value's type and not on its
    // syntax; "password = " takes eleven characters, which puts the value at column 12.
    const velmora::testing::TempHome home;
    home.write_config("[broker]\nbase_url = \"https://b.example\"\npassword = 80417733\n");
    test::ChildProcess app({test::velmora_gui_path()}, {{"HOME", home.path().string()}});
    const std::string told = "[config] Failed to parse " + home.config_path().string() +
                             ": invalid type for `broker.password` at line 3, column 12: "
                             "expected a string, found an integer\n";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The output may arrive in pieces, so the loop goes on until the full line is there, the
    // application ends or the time is up.
    while (app.standard_error() != told && std::chrono::steady_clock::now() < deadline &&
           !app.wait(100ms)) {
    }
    EXPECT_EQ(app.standard_error(), told);
    EXPECT_FALSE(app.standard_error().contains("80417733"));
}

}  // namespace
}  // namespace velmora::gui::testing
