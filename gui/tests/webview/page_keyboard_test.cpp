// The document's key handler, with real key presses through GDK: the key text that bindings are
// written in, what comes first (Escape, Ctrl+W, the open dialog, a focused field), bindings
// before the built-in keys, each built-in key, and a held hotkey that sends one order however
// long it is held.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

using PageKeyboard = PageTest;

constexpr GdkModifierType kNoModifiers = static_cast<GdkModifierType>(0);

GdkModifierType operator|(GdkModifierType a, GdkModifierType b) {
    return static_cast<GdkModifierType>(static_cast<int>(a) | static_cast<int>(b));
}

// Which of the dialog, the theme and the locate pane a key reached, as the page shows them: the
// dialog opening or closing, the theme changing, the pane opening or closing.
constexpr std::string_view kRecordNamedActions = R"js(
    window.reached = [];
    const follow = (element, attribute, read, describe) => {
      let last = read();
      new MutationObserver(() => {
        const now = read();
        if (now !== last) {
          reached.push(describe(now));
          last = now;
        }
      }).observe(element, { attributes: true, attributeFilter: [attribute] });
    };
    follow(document.getElementById("config-modal"), "class", __testView.dialogShown,
           (shown) => shown ? "open dialog" : "close dialog");
    follow(document.documentElement, "data-theme",
           () => document.documentElement.getAttribute("data-theme"), () => "theme");
    follow(document.getElementById("locate-pane"), "class", __testView.locatePaneShown,
           () => "locate");
    return true;)js";

constexpr std::string_view kReached = "return reached;";

std::string bindings(std::initializer_list<std::string_view> entries) {
    std::string list = "[";
    for (std::string_view entry : entries) {
        list += (list.size() > 1 ? "," : "") + std::string(entry);
    }
    return list + "]";
}

std::string market_buy(std::string_view key, int quantity) {
    return R"({"key":)" + json_string(key) + R"(,"action":"market_buy","quantity":)" +
           std::to_string(quantity) + R"(,"price_offset":null})";
}

// The page after an update of sample_session() (start-up fills no quote or position cache),
// with AAPL in the symbol field and nothing focused.
PageHarness& with_symbol(PageHarness& page) {
    page.emit("state-update", state_update(sample_session()));
    page.js(R"js(
        document.getElementById("ob-symbol").value = "AAPL";
        document.activeElement.blur();
        return true;)js");
    return page;
}

// Each press reaches the binding written in its key text, seen by the quantity of the order it
// sends; a bare modifier reaches none.
TEST_F(PageKeyboard, PressesNormaliseToTheKeyTextOfTheBindings) {
    struct Case {
        guint keyval;
        GdkModifierType modifiers;
        std::string_view text;
    };
    const Case cases[] = {
        {GDK_KEY_c, kNoModifiers, "C"},
        {GDK_KEY_C, GDK_SHIFT_MASK, "Shift+C"},
        {GDK_KEY_exclam, GDK_SHIFT_MASK, "Shift+!"},
        {GDK_KEY_1, GDK_MOD1_MASK, "Alt+1"},
        {GDK_KEY_X, GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_CONTROL_MASK, "Ctrl+Alt+Shift+X"},
        {GDK_KEY_F5, kNoModifiers, "F5"},
        {GDK_KEY_a, GDK_SUPER_MASK, "A"},
        {GDK_KEY_Shift_L, kNoModifiers, ""},
        {GDK_KEY_Control_L, kNoModifiers, ""},
        {GDK_KEY_Alt_L, kNoModifiers, ""},
        {GDK_KEY_Super_L, kNoModifiers, ""},
        {GDK_KEY_Meta_L, kNoModifiers, ""},
    };
    std::string list = "[";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].text.empty()) {
            list +=
                (list.size() > 1 ? "," : "") + market_buy(cases[i].text, static_cast<int>(i) + 1);
        }
    }
    native.answer("get_hotkeys", list + "]");
    PageHarness& page = with_symbol(open_connected(sample_session()));
    std::size_t orders = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(gdk_keyval_name(c.keyval));
        page.press_key(c.keyval, c.modifiers);
        if (c.text.empty()) {
            continue;
        }
        ++orders;
        ASSERT_TRUE(page.wait_for_call("place_order", orders));
        EXPECT_EQ(native.args_of("place_order").back(),
                  R"({"accountId":"A1","orderType":"MARKET","price":null,"quantity":)" +
                      std::to_string(i + 1) + R"(,"side":"BUY","symbol":"AAPL","tif":"DAY"})");
    }
    page.shell().pump_for(50ms);
    EXPECT_EQ(native.count("place_order"), orders);
}

TEST_F(PageKeyboard, ShiftWithOneSendsTheLimitBuyBoundToShiftExclamation) {
    native.answer("get_hotkeys",
                  R"([{"key":"Shift+!","action":"limit_buy","quantity":1,"price_offset":0.05}])");
    native.hold("place_order");
    PageHarness& page = with_symbol(open_connected(sample_session()));
    page.press_key(GDK_KEY_exclam, GDK_SHIFT_MASK);
    ASSERT_TRUE(page.wait_for_call("place_order"));
    EXPECT_EQ(native.args_of("place_order"),
              std::vector<std::string>{
                  R"({"accountId":"A1","orderType":"LIMIT","price":15.15,"quantity":1,)"
                  R"("side":"BUY","symbol":"AAPL","tif":"DAY"})"});
}

TEST_F(PageKeyboard, ABindingReplacesTheBuiltInKeyOfTheSameText) {
    native.answer("get_hotkeys", bindings({market_buy("T", 5)}));
    native.hold("place_order");
    PageHarness& page = with_symbol(open_connected(sample_session()));
    page.js(kRecordNamedActions);

    page.press_key(GDK_KEY_t);
    ASSERT_TRUE(page.wait_for_call("place_order"));
    EXPECT_EQ(page.js(kReached), "[]");

    // Control with t is no binding, and Control does not stop the built-in key.
    page.press_key(GDK_KEY_t, GDK_CONTROL_MASK);
    EXPECT_EQ(page.js(kReached), R"(["theme"])");
    EXPECT_EQ(native.count("place_order"), 1u);
}

TEST_F(PageKeyboard, TypingInAFieldNeverFiresAKeyButEscapeStillOpensTheDialog) {
    native.answer("get_hotkeys", bindings({market_buy("B", 1), market_buy("S", 1),
                                           market_buy("T", 1), market_buy("C", 1)}));
    PageHarness& page = open_connected(sample_session());
    page.js(kRecordNamedActions);
    page.js("document.getElementById('ob-symbol').focus(); return true;");
    for (const guint keyval : {GDK_KEY_b, GDK_KEY_s, GDK_KEY_t, GDK_KEY_c, GDK_KEY_d, GDK_KEY_r,
                               GDK_KEY_l, GDK_KEY_question}) {
        page.press_key(keyval, keyval == GDK_KEY_question ? GDK_SHIFT_MASK : kNoModifiers);
    }
    EXPECT_EQ(page.js("return [document.getElementById('ob-symbol').value, "
                      "__testView.splashShown(), __testView.sessionShown(), __testView.side()];"),
              R"(["bstcdrl?",false,true,"BUY"])");
    page.press_key(GDK_KEY_Escape);
    EXPECT_EQ(page.js(kReached), R"(["open dialog"])");
    for (const char* command : {"place_order", "connect", "disconnect", "refresh"}) {
        EXPECT_EQ(native.count(command), 0u) << command;
    }
}

TEST_F(PageKeyboard, WhileTheDialogIsOpenOnlyEscapeAndControlWAct) {
    native.answer("get_hotkeys", bindings({market_buy("Q", 1)}));
    native.answer("close_window", "null");
    PageHarness& page = with_symbol(open_connected(sample_session()));
    page.js(kRecordNamedActions);

    page.press_key(GDK_KEY_Escape);
    // Nothing focused, so the open dialog alone holds the keys back.
    ASSERT_TRUE(page.wait_for("document.activeElement.id === 'cfg-url'"));
    page.js("document.activeElement.blur(); return true;");
    EXPECT_EQ(
        page.js("return [__testView.dialogShown(), document.activeElement === document.body];"),
        "[true,true]");
    for (const guint keyval : {GDK_KEY_q, GDK_KEY_t, GDK_KEY_r, GDK_KEY_d}) {
        page.press_key(keyval);
    }
    page.press_key(GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(page.wait_for_call("close_window"));
    page.press_key(GDK_KEY_Escape);
    EXPECT_EQ(page.js(kReached), R"(["open dialog","close dialog"])");
    EXPECT_EQ(native.count("place_order") + native.count("refresh") + native.count("disconnect"),
              0u);

    // Control with w closes the window from within a field too.
    page.js("document.getElementById('ob-qty').focus(); return true;");
    page.press_key(GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(page.wait_for_call("close_window", 2));
    EXPECT_EQ(native.args_of("close_window"), (std::vector<std::string>{"{}", "{}"}));
}

TEST_F(PageKeyboard, AFocusedSelectHoldsTheKeysAndAFocusedButtonDoesNot) {
    native.answer("get_hotkeys", bindings({market_buy("Q", 1)}));
    native.hold("place_order");
    PageHarness& page = with_symbol(open_connected(sample_session()));
    page.js(kRecordNamedActions);

    // The account select keeps the focus after the user picked an entry.
    page.js("document.getElementById('account-select').focus(); return true;");
    page.press_key(GDK_KEY_q);
    page.press_key(GDK_KEY_t);
    EXPECT_EQ(page.js(kReached), "[]");
    EXPECT_EQ(native.count("place_order"), 0u);

    page.js("document.getElementById('ob-send').focus(); return true;");
    page.press_key(GDK_KEY_t);
    page.press_key(GDK_KEY_q);
    EXPECT_EQ(page.js(kReached), R"(["theme"])");
    EXPECT_TRUE(page.wait_for_call("place_order"));
}

struct BuiltInKeyCase {
    std::string_view name;
    bool connected;
    guint keyval;
    GdkModifierType modifiers;
    std::vector<std::string> calls;  // the native calls the key leads to, in order
    std::string_view reached;        // the named actions it reached
};

// Each case loads a page of its own, so each is an entry of its own.
class PageKeyboardBuiltInKey : public PageTest,
                               public ::testing::WithParamInterface<BuiltInKeyCase> {};

TEST_P(PageKeyboardBuiltInKey, ActsOnlyInItsConnectionState) {
    const BuiltInKeyCase& c = GetParam();
    for (const char* command : {"connect", "disconnect", "refresh"}) {
        native.hold(command);
    }
    native.answer("save_theme", "null");
    if (c.connected) {
        native.answer("get_state", get_state_result(true, sample_session()));
    }
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for("__testView.splashShown()"));
    page.advance(4300ms);
    ASSERT_TRUE(page.wait_for(c.connected ? "__testView.sessionShown() && !__testView.splashShown()"
                                          : "!__testView.splashShown()"));
    page.js(kRecordNamedActions);
    const std::size_t calls_before = native.calls().size();
    page.press_key(c.keyval, c.modifiers);
    // An action's first call leaves from the key's own handler, and the page's calls arrive in
    // order with its answers to scripts: once the page has handled the release, the first call
    // of a key that acted has been heard, and the held commands end what follows it.
    ASSERT_TRUE(page.shell().wait_until(
        [&] { return native.calls().size() >= calls_before + c.calls.size(); }));
    EXPECT_EQ(std::vector(native.calls().begin() + static_cast<std::ptrdiff_t>(calls_before),
                          native.calls().end()),
              c.calls);
    EXPECT_EQ(page.js(kReached), c.reached);
}

const BuiltInKeyCase kBuiltInKeyCases[] = {
    {"c connects", false, GDK_KEY_c, kNoModifiers, {"get_config", "connect"}, "[]"},
    {"c does nothing while connected", true, GDK_KEY_c, kNoModifiers, {}, "[]"},
    {"d disconnects", true, GDK_KEY_d, kNoModifiers, {"disconnect"}, "[]"},
    {"d does nothing while disconnected", false, GDK_KEY_d, kNoModifiers, {}, "[]"},
    {"r refreshes", true, GDK_KEY_r, kNoModifiers, {"refresh"}, "[]"},
    {"Control with r still refreshes", true, GDK_KEY_r, GDK_CONTROL_MASK, {"refresh"}, "[]"},
    {"Shift with r is another key", true, GDK_KEY_R, GDK_SHIFT_MASK, {}, "[]"},
    {"r does nothing while disconnected", false, GDK_KEY_r, kNoModifiers, {}, "[]"},
    {"l toggles the locate pane", true, GDK_KEY_l, kNoModifiers, {}, R"(["locate"])"},
    {"l does nothing while disconnected", false, GDK_KEY_l, kNoModifiers, {}, "[]"},
    {"t cycles the theme while disconnected",
     false,
     GDK_KEY_t,
     kNoModifiers,
     {"save_theme"},
     R"(["theme"])"},
    {"t cycles the theme while connected",
     true,
     GDK_KEY_t,
     kNoModifiers,
     {"save_theme"},
     R"(["theme"])"},
};

INSTANTIATE_TEST_SUITE_P(EachKey, PageKeyboardBuiltInKey, ::testing::ValuesIn(kBuiltInKeyCases),
                         NamedByItsDescription());

TEST_F(PageKeyboard, QuestionMarkShowsTheSplashAgain) {
    PageHarness& page = open_connected(sample_session());
    page.press_key(GDK_KEY_question, GDK_SHIFT_MASK);
    EXPECT_EQ(page.js("return [__testView.splashShown(), "
                      "document.getElementById('hotkey-splash').className];"),
              R"([true,"modal-overlay"])");
}

constexpr std::string_view kOrderBar = R"js(
    const symbol = document.getElementById("ob-symbol");
    return [__testView.side(), document.getElementById("ob-price").value, symbol.value,
            document.activeElement === symbol];)js";

// The key moves the focus into the symbol field; its default is suppressed, so it is not typed
// there.
TEST_F(PageKeyboard, BAndSChooseTheSideFillThePriceAndFocusTheSymbolWithoutTypingIntoIt) {
    PageHarness& page = with_symbol(open_connected(sample_session()));
    page.press_key(GDK_KEY_s);
    EXPECT_EQ(page.js(kOrderBar), R"(["SELL","15.10","AAPL",true])");

    page.js("document.activeElement.blur(); return true;");
    page.press_key(GDK_KEY_b);
    EXPECT_EQ(page.js(kOrderBar), R"(["BUY","15.20","AAPL",true])");
    page.press_key(GDK_KEY_x);
    EXPECT_EQ(page.js("return document.getElementById('ob-symbol').value;"), R"("AAPLx")");

    // A zero side falls back to the last price; a symbol without a quote leaves the price.
    SessionState state = sample_session();
    state.prices["AAPL"] = PriceQuote{.symbol = "AAPL", .bid = 0.0, .ask = 0.0, .last = 15.126};
    page.emit("state-update", state_update(state));
    page.js(
        "document.getElementById('ob-symbol').value = 'AAPL'; "
        "document.activeElement.blur(); return true;");
    page.press_key(GDK_KEY_s);
    EXPECT_EQ(page.js(kOrderBar), R"(["SELL","15.13","AAPL",true])");
    page.js(
        "document.getElementById('ob-symbol').value = 'MSFT'; "
        "document.activeElement.blur(); return true;");
    page.press_key(GDK_KEY_b);
    EXPECT_EQ(page.js(kOrderBar), R"(["BUY","15.13","MSFT",true])");
}

TEST_F(PageKeyboard, BAndSDoNothingWhileDisconnected) {
    PageHarness& page = open();
    let_splash_close();
    page.press_key(GDK_KEY_s);
    EXPECT_EQ(page.js("return [__testView.side(), document.activeElement === document.body];"),
              R"(["BUY",true])");
}

// Holding a key down repeats its press; an order goes out once per press of the user's finger.
TEST_F(PageKeyboard, AHeldHotkeySendsOneOrderAndSeparatePressesSendOneEach) {
    native.answer("get_hotkeys",
                  bindings({market_buy("Q", 10), R"({"key":"W","action":"close_position",)"
                                                 R"("quantity":null,"price_offset":null})"}));
    native.hold("place_order");
    native.hold("close_symbol_position");
    PageHarness& page = with_symbol(open_connected(sample_session()));
    page.hold_key(GDK_KEY_q, 6);
    page.hold_key(GDK_KEY_w, 4);
    ASSERT_TRUE(page.wait_for_call("place_order"));
    ASSERT_TRUE(page.wait_for_call("close_symbol_position"));
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("place_order"), 1u);
    EXPECT_EQ(native.count("close_symbol_position"), 1u);

    // An earlier order still under way does not hold back the next press.
    page.press_key(GDK_KEY_q);
    page.press_key(GDK_KEY_q);
    ASSERT_TRUE(page.wait_for_call("place_order", 3));
    EXPECT_EQ(native.held("place_order"), 3u);
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("place_order"), 3u);
}

}  // namespace
}  // namespace velmora::gui::testing
