// The themes: the ten colour variables of each of the five palettes as the page computes them,
// the "t" key cycling through them and storing each with save_theme, the stored theme at
// start-up, and a theme that cannot be stored.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageThemes = PageTest;

// The root's ten colour variables in the order of the palette table, then the page's own
// background and text colours, which are drawn from them.
constexpr std::string_view kPalette = R"js(
    const names = ["--bg-primary", "--bg-secondary", "--bg-toolbar", "--text-primary",
                   "--text-muted", "--border-color", "--row-even", "--positive", "--negative",
                   "--accent"];
    const root = getComputedStyle(document.documentElement);
    const body = getComputedStyle(document.body);
    return [...names.map((name) => root.getPropertyValue(name).trim()), body.backgroundColor,
            body.color];)js";

// Each palette is checked on a page of its own, so the colours come from the stored theme and not
// from key presses. The comparison is on text: a custom property comes back as the stylesheet
// spells it, so "#999" stays short, while the body's two colours are resolved to rgb(), as
// "#0d0d0d" becomes "rgb(13, 13, 13)".
TEST_F(PageThemes, EachThemeHasItsTenColours) {
    struct Case {
        std::string_view theme;
        // The JSON text of the array kPalette returns, with no space between entries, so a change
        // of order or spelling in the stylesheet shows up as a mismatch.
        std::string_view palette;
    };
    const Case cases[] = {
        {"default", R"j(["#0d0d0d","#161616","#1c1c1c","#f0f0f0","#999","#2a2a2a",)j"
                    R"j("rgba(255, 255, 255, 0.04)","#33ff77","#ff4455","#5599ff",)j"
                    R"j("rgb(13, 13, 13)","rgb(240, 240, 240)"])j"},
        {"terminal", R"j(["#000000","#0a0a0a","#0d1a0d","#00ff41","#33aa33","#1a3a1a",)j"
                     R"j("rgba(0, 255, 65, 0.03)","#00ff41","#ff1744","#00ff41",)j"
                     R"j("rgb(0, 0, 0)","rgb(0, 255, 65)"])j"},
        {"cyberpunk", R"j(["#0a0014","#120020","#1a0030","#e0e0ff","#8080bb","#2a1050",)j"
                      R"j("rgba(0, 229, 255, 0.03)","#00e5ff","#ff4081","#b388ff",)j"
                      R"j("rgb(10, 0, 20)","rgb(224, 224, 255)"])j"},
        {"blood", R"j(["#0d0000","#1a0000","#200000","#f0d0d0","#994444","#3a1010",)j"
                  R"j("rgba(255, 23, 68, 0.03)","#4caf50","#ff1744","#ff1744",)j"
                  R"j("rgb(13, 0, 0)","rgb(240, 208, 208)"])j"},
        {"metal", R"j(["#1a1a1a","#222222","#2a2a2a","#d0d0d0","#808080","#3a3a3a",)j"
                  R"j("rgba(255, 255, 255, 0.03)","#66bb6a","#ef5350","#90a4ae",)j"
                  R"j("rgb(26, 26, 26)","rgb(208, 208, 208)"])j"},
    };
    // Each palette as the stored theme puts it on at start-up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        // The theme has to be scripted before the harness is built, since the harness starts the
        // page and fills in only the commands left unanswered.
        ScriptedNative scripted;
        scripted.answer("get_config", config_payload("dxtrade", std::string(c.theme)));
        PageHarness page(scripted);
        // A page that fails to come up ends the whole test here; a wrong palette below is only
        // recorded and the next theme still gets its turn.
        ASSERT_TRUE(page.wait_for("__testView.splashShown()"));
        EXPECT_EQ(page.js(kPalette), c.palette);
    }
}

// getAttribute gives null where the attribute is absent, which is how the default theme differs
// from a named one: [null,"Theme: Default"].
constexpr std::string_view kTheme = R"js(
    return [document.documentElement.getAttribute("data-theme"),
            document.getElementById("ob-status").textContent];)js";

// Five presses lead from the default through the four named themes and back, so the last step also
// proves that the cycle closes and that the attribute is taken off again.
TEST_F(PageThemes, TheThemeKeyCyclesThroughTheFiveAndStoresEach) {
    struct Step {
        std::string_view shown;  // attribute, order bar status
        // The arguments of the save_theme call as JSON text.
        std::string_view stored;
    };
    const Step steps[] = {
        {R"(["terminal","Theme: Terminal Green"])", R"({"theme":"terminal"})"},
        {R"(["cyberpunk","Theme: Neon Cyberpunk"])", R"({"theme":"cyberpunk"})"},
        {R"(["blood","Theme: Blood Red"])", R"({"theme":"blood"})"},
        {R"(["metal","Theme: Metal"])", R"({"theme":"metal"})"},
        {R"([null,"Theme: Default"])", R"({"theme":"default"})"},
    };
    native.answer("save_theme", "null");
    PageHarness& page = open_connected(sample_session());
    std::size_t saves = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.stored);
        page.press_key(GDK_KEY_t);
        // Calls are counted from the start of the page, so the count has to rise with each press:
        // the third waits for three. Waiting for one would pass at once on an earlier save, and
        // back() could still be the previous theme.
        ASSERT_TRUE(page.wait_for_call("save_theme", ++saves));
        EXPECT_EQ(native.args_of("save_theme").back(), step.stored);
        EXPECT_EQ(page.js(kTheme), step.shown);
    }
    EXPECT_EQ(page.text("ob-status"), "Theme: Default");
    EXPECT_TRUE(page.console().empty());
}

TEST_F(PageThemes, TheCycleGoesOnFromTheStoredTheme) {
    struct Case {
        std::optional<std::string> stored;
        // JSON text, so a name keeps its quotes and a bare null means that the root has no
        // attribute.
        std::string_view at_start;  // the attribute; the key's next theme shows where it stands
        std::string_view background;
        std::string_view after_key;
    };
    // Metal is the last of the five, so the key wraps round to the default; the other three cases
    // go on to terminal, the step that follows the default.
    const Case cases[] = {
        {"metal", R"("metal")", R"("#1a1a1a")", R"({"theme":"default"})"},
        // A name no palette knows is kept on the root and shows the default colours.
        {"neon", R"("neon")", R"("#0d0d0d")", R"({"theme":"terminal"})"},
        {"", "null", R"("#0d0d0d")", R"({"theme":"terminal"})"},
        {std::nullopt, "null", R"("#0d0d0d")", R"({"theme":"terminal"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        ScriptedNative scripted;
        scripted.answer("get_config", config_payload("dxtrade", c.stored));
        scripted.answer("save_theme", "null");
        PageHarness page(scripted);
        ASSERT_TRUE(page.wait_for("__testView.splashShown()"));
        EXPECT_EQ(page.js("return document.documentElement.getAttribute('data-theme');"),
                  c.at_start);
        EXPECT_EQ(page.js("return getComputedStyle(document.documentElement)"
                          ".getPropertyValue('--bg-primary').trim();"),
                  c.background);
        // The splash is timed by the page's virtual clock, so moving that clock on takes the place
        // of a real wait. The key is pressed only once the splash is seen to be gone.
        page.advance(4300ms);
        ASSERT_TRUE(page.wait_for("!__testView.splashShown()"));
        page.press_key(GDK_KEY_t);
        ASSERT_TRUE(page.wait_for_call("save_theme"));
        // Comparing the whole list shows that the key press made the one save and that start-up
        // wrote nothing back.
        EXPECT_EQ(scripted.args_of("save_theme"),
                  std::vector<std::string>{std::string(c.after_key)});
    }
}

TEST_F(PageThemes, AThemeThatCannotBeStoredStaysOnScreen) {
    const std::string failure = "Failed to save config: config error: disk full";
    native.reject("save_theme", failure);
    PageHarness& page = open_connected(sample_session());
    page.press_key(GDK_KEY_t);
    // The rejection reaches the page after the key press has returned, so the console line is
    // waited for before anything is compared.
    ASSERT_TRUE(page.wait_for("__testConsole.length === 1"));
    EXPECT_EQ(page.console(), std::vector<std::string>{"error: Failed to save theme: " + failure});
    // Read after the error was logged, so it shows that the failure neither took the theme back
    // nor replaced the status text.
    EXPECT_EQ(page.js(kTheme), R"(["terminal","Theme: Terminal Green"])");
}

}  // namespace
}  // namespace velmora::gui::testing
