// The main window as the context describes it: size, minimum size, title, icon, and closing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <thread>
#include <vector>

#include "support/case_name.hpp"
#include "support/shell_harness.hpp"
#include "velmora_app_context.hpp"

namespace velmora::gui::testing {
namespace {

// This is the size GTK holds at the moment of the call. A resize is only a request that takes
// effect later, so callers poll this through wait_until instead of reading it once.
std::pair<int, int> size_of(GtkWindow* window) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return {width, height};
}

TEST(MainWindow, OpensAt1000By620AndRefusesToShrinkBelow900By500) {
    auto context = velmora_app_context();
    ASSERT_TRUE(context);
    ShellHarness shell(std::move(*context));
    GtkWindow* window = shell.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shell.wait_until([&] { return size_of(window) == std::pair(1000, 620); }))
        << size_of(window).first << "x" << size_of(window).second;
    EXPECT_TRUE(gtk_window_get_resizable(window));
    EXPECT_TRUE(gtk_window_get_decorated(window));

    // Asked for less, the window stops at its minimum; a window that shrank further never gets
    // there.
    gtk_window_resize(window, 300, 200);
    EXPECT_TRUE(shell.wait_until([&] { return size_of(window) == std::pair(900, 500); }))
        << size_of(window).first << "x" << size_of(window).second;

    // Growing after the clamp shows that 900 by 500 is a lower bound and not a fixed size.
    gtk_window_resize(window, 1400, 900);
    EXPECT_TRUE(shell.wait_until([&] { return size_of(window) == std::pair(1400, 900); }));

    // The window keeps ownership of the icon, so it must not be unreferenced here.
    GdkPixbuf* icon = gtk_window_get_icon(window);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
}

TEST(MainWindow, IsFoundByItsLabelAndTakesATitle) {
    auto context = velmora_app_context();
    ASSERT_TRUE(context);
    ShellHarness shell(std::move(*context));
    EXPECT_STREQ(gtk_window_get_title(shell.window()), "velmora");
    EXPECT_EQ(shell.app().window("other"), nullptr);
    // The title is set through the shell's window and read back from GTK, so the check covers the
    // real window and not just a stored string.
    shell::Window* main = shell.app().window("main");
    ASSERT_NE(main, nullptr);
    main->set_title("velmora v1");
    EXPECT_STREQ(gtk_window_get_title(shell.window()), "velmora v1");
}

TEST(MainWindow, CloseRequestedFromAnyThreadClosesItAfterEarlierDeliveries) {
    auto context = velmora_app_context();
    ASSERT_TRUE(context);
    ShellHarness shell(std::move(*context));
    // The thread holds its own handle and is joined at once, so the request has been made before
    // the main loop is waited on below.
    std::thread([app = shell.app().handle()] { app.close_window(); }).join();
    EXPECT_TRUE(shell.wait_until([&] { return shell.view() == nullptr; }));
    EXPECT_EQ(shell.app().window("main"), nullptr);
    // A handle that outlives the window delivers nothing and does not fail.
    EXPECT_TRUE(shell.app().handle().emit("state-update", "{}"));
    // Lets anything the late emit may have queued run while the harness still exists.
    shell.pump_for(50ms);
}

// close is a plain function pointer, so the lambdas in the table cannot capture and get the
// harness as their argument.
struct CloseCase {
    std::string_view name;
    void (*close)(ShellHarness&);
};

// Each case builds a window of its own, so each is an entry of its own.
class MainWindowClosed : public ::testing::TestWithParam<CloseCase> {};

TEST_P(MainWindowClosed, RunsTheClosedHookOnceOnTheMainThread) {
    auto context = velmora_app_context();
    ASSERT_TRUE(context);
    ShellHarness shell(std::move(*context));
    std::vector<std::thread::id> ran_on;
    // The hook must be registered before the close. Each run adds one thread id, so a single
    // comparison checks both the count and the thread.
    shell.app().on_window_closed([&] { ran_on.push_back(std::this_thread::get_id()); });
    GetParam().close(shell);
    ASSERT_TRUE(shell.wait_until([&] { return shell.view() == nullptr; }));
    // The view is already gone; this extra time is for a second run of the hook, which would add
    // another id and fail the comparison.
    shell.pump_for(50ms);
    EXPECT_EQ(ran_on, std::vector{std::this_thread::get_id()});
}

// The first case takes GTK's own close request, as the title bar's button does; the second goes
// through the app handle. Both must end in the same single hook call.
const CloseCase kCloseCases[] = {
    {"by the user", [](ShellHarness& shell) { gtk_window_close(shell.window()); }},
    {"from a command", [](ShellHarness& shell) { shell.app().handle().close_window(); }},
};

INSTANTIATE_TEST_SUITE_P(However, MainWindowClosed, ::testing::ValuesIn(kCloseCases),
                         NamedByItsDescription());

}  // namespace
}  // namespace velmora::gui::testing
