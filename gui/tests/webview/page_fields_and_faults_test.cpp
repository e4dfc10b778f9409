// Every number the page reads from a field, typed with real keys: the text is one number of the
// field's kind or the field is refused with its message and nothing goes to the native side.
// Beside them the display of the account select with no current account, the drawn eye of the
// password toggle and the toolbar's one line under a long error. All seen from outside: the
// document, the commands the page calls and real key presses.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

// What a field does with one typed text: sends `text` as the number's JSON, or refuses with
// `text` as its message.
struct Outcome {
    bool sent;
    std::string_view text;
};

constexpr Outcome sends(std::string_view json) {
    return {true, json};
}
constexpr Outcome refuses(std::string_view message) {
    return {false, message};
}

constexpr Outcome kNoQuantity = refuses("Enter quantity");
constexpr Outcome kNoPrice = refuses("Enter price");
constexpr Outcome kNoHotkeyQuantity = refuses("No quantity");
constexpr Outcome kNoClientId = refuses("Client ID must be a whole number, 0 or more");

// One typed text and what each field makes of it: the order bar's quantity and limit price on
// SEND, the locate form's shares, the configuration's client id on Save, and the quantity field
// as a hotkey without a quantity of its own takes it.
struct TypedText {
    std::string_view input;
    Outcome quantity;
    Outcome price;
    Outcome shares;
    Outcome client_id;
    Outcome hotkey;
};

// clang-format off
constexpr TypedText kTyped[] = {
    {"1e5",      sends("100000"), sends("100000"), sends("100000"), sends("100000"), sends("100000")},
    {"12abc",    kNoQuantity,     kNoPrice,        kNoQuantity,     kNoClientId,     kNoHotkeyQuantity},
    {"",         kNoQuantity,     kNoPrice,        kNoQuantity,     sends("null"),   kNoHotkeyQuantity},
    {" 7 ",      sends("7"),      sends("7"),      sends("7"),      sends("7"),      sends("7")},
    {"-3",       kNoQuantity,     kNoPrice,        kNoQuantity,     kNoClientId,     kNoHotkeyQuantity},
    {"0",        kNoQuantity,     kNoPrice,        kNoQuantity,     sends("0"),      kNoHotkeyQuantity},
    {"0x10",     kNoQuantity,     kNoPrice,        kNoQuantity,     kNoClientId,     kNoHotkeyQuantity},
    {"1.5",      sends("1.5"),    sends("1.5"),    kNoQuantity,     kNoClientId,     sends("1.5")},
    {"12.7",     sends("12.7"),   sends("12.7"),   kNoQuantity,     kNoClientId,     sends("12.7")},
    {"Infinity", kNoQuantity,     kNoPrice,        kNoQuantity,     kNoClientId,     kNoHotkeyQuantity},
    {"NaN",      kNoQuantity,     kNoPrice,        kNoQuantity,     kNoClientId,     kNoHotkeyQuantity},
};
// clang-format on

std::string element(std::string_view id) {
    return "document.getElementById(" + json_string(id) + ")";
}

// Whether the command's arguments carry `json` under `key` (the page sends its keys in byte
// order, and none of the numbers checked here is the last of them).
bool carries(const std::string& args, std::string_view key, std::string_view json) {
    return args.find("\"" + std::string(key) + "\":" + std::string(json) + ",") !=
           std::string::npos;
}

// One field as the user fills it and submits it.
struct FieldUnderTest {
    std::string_view field;   // the id of the number field
    std::string_view status;  // the id of the element that shows a refusal
    std::string_view command;
    std::string_view key;      // the argument key that carries the number
    std::string_view settled;  // true once a sent command has answered and the form is ready
    std::function<void()> submit;
    std::function<void()> before_each = [] {};
};

class PageFieldNumbers : public PageTest {
  protected:
    // The page connected to the sample session, the splash gone, watching only the document.
    PageHarness& open_session() {
        native.answer("get_state", get_state_result(true, sample_session()));
        PageHarness& page = open();
        EXPECT_TRUE(page.wait_for(element("status-dot") + ".classList.contains('connected')"));
        close_splash();
        return page;
    }

    // The splash shows from the first paint; it is filled when its dismissal is set.
    void close_splash() {
        EXPECT_TRUE(page_->wait_for(element("splash-app-keys") + ".children.length > 0"));
        page_->advance(4300ms);
        EXPECT_TRUE(page_->wait_for(element("hotkey-splash") + ".classList.contains('hidden')"));
    }

    // What the user's click on a button does.
    std::function<void()> click(std::string_view id) {
        return [this, id] { page_->js(element(id) + ".click(); return true;"); };
    }

    // SEND pressed as a decision of its own: half a second after the press before, which the
    // page would otherwise take for the same press repeated.
    std::function<void()> send() {
        return [this] {
            page_->advance(500ms);
            page_->js(element("ob-send") + ".click(); return true;");
        };
    }

    // Empties the field and types `text` into it with real key presses.
    void type_into(std::string_view id, std::string_view text) {
        page_->js("const f = " + element(id) + "; f.value = ''; f.focus(); return true;");
        for (const char c : text) {
            page_->press_key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
        }
    }

    // Each typed text of the table into the field, submitted, against the field's column; then
    // one clean number, whose command must be the next one the native side sees, so no refused
    // text sent anything behind it.
    void check_column(const FieldUnderTest& field, Outcome TypedText::*column) {
        PageHarness& page = *page_;
        std::size_t sent = 0;
        for (const TypedText& row : kTyped) {
            SCOPED_TRACE("typed \"" + std::string(row.input) + "\"");
            const Outcome& expected = row.*column;
            field.before_each();
            type_into(field.field, row.input);
            page.js(element(field.status) + ".textContent = ''; return true;");
            field.submit();
            if (expected.sent) {
                ASSERT_TRUE(page.wait_for_call(field.command, ++sent));
                const std::string args = native.args_of(field.command).back();
                EXPECT_TRUE(carries(args, field.key, expected.text)) << args;
                ASSERT_TRUE(page.wait_for(field.settled));
            } else {
                EXPECT_EQ(page.text(field.status), expected.text);
            }
        }
        field.before_each();
        type_into(field.field, "5");
        field.submit();
        ASSERT_TRUE(page.wait_for_call(field.command, sent + 1));
        const std::string last = native.args_of(field.command).back();
        EXPECT_TRUE(carries(last, field.key, "5")) << last;
        EXPECT_EQ(native.count(field.command), sent + 1);
    }
};

constexpr std::string_view kSendSettled =
    "!document.getElementById('ob-send').disabled && "
    "document.getElementById('ob-status').textContent === 'Order sent'";

// SEND with a symbol and a clean number in the field not under test.
TEST_F(PageFieldNumbers, TheOrderBarQuantityIsOneNumberAboveZero) {
    native.answer("place_order", "null");
    PageHarness& page = open_session();
    page.js(element("ob-symbol") + ".value = 'AAPL'; " + element("ob-price") +
            ".value = '10'; return true;");
    check_column({"ob-qty", "ob-status", "place_order", "quantity", kSendSettled, send()},
                 &TypedText::quantity);
}

TEST_F(PageFieldNumbers, TheOrderBarLimitPriceIsOneNumberAboveZero) {
    native.answer("place_order", "null");
    PageHarness& page = open_session();
    page.js(element("ob-symbol") + ".value = 'AAPL'; " + element("ob-qty") +
            ".value = '1'; return true;");
    check_column({"ob-price", "ob-status", "place_order", "price", kSendSettled, send()},
                 &TypedText::price);
}

TEST_F(PageFieldNumbers, TheLocateSharesAreOneWholeNumberAboveZero) {
    native.answer("request_short_locate", "null");
    PageHarness& page = open_session();
    page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
    page.js(element("locate-toggle") + ".click(); " + element("loc-symbol") +
            ".value = 'abc'; return true;");
    ASSERT_TRUE(page.wait_for("!" + element("locate-pane") + ".classList.contains('hidden')"));
    check_column({"loc-qty", "loc-status", "request_short_locate", "quantity",
                  "!document.getElementById('loc-submit').disabled && "
                  "document.getElementById('loc-status').textContent === "
                  "'Locate requested for ABC'",
                  click("loc-submit")},
                 &TypedText::shares);
}

// The hotkey is a real key pressed once the text is typed and the field left, so that it
// reaches the page rather than the field.
TEST_F(PageFieldNumbers, TheHotkeyQuantityFromTheFieldIsOneNumberAboveZero) {
    native.answer("get_hotkeys",
                  R"([{"key":"Q","action":"market_buy","quantity":null,"price_offset":null}])");
    native.answer("place_order", "null");
    PageHarness& page = open_session();
    page.js(element("ob-symbol") + ".value = 'AAPL'; return true;");
    const auto press_hotkey = [&] {
        page.js("document.activeElement.blur(); return true;");
        page.press_key(GDK_KEY_q);
    };
    check_column(
        {"ob-qty", "ob-status", "place_order", "quantity",
         "document.getElementById('ob-status').textContent.startsWith('Bought')", press_hotkey},
        &TypedText::hotkey);
}

// A saved form closes the dialog and the next text opens it again; a refused one keeps it open
// with its values.
TEST_F(PageFieldNumbers, TheClientIdIsOneWholeNumberOfZeroOrMore) {
    native.answer("get_config", config_payload("ibkr"));
    native.answer("save_config", "null");
    PageHarness& page = open();
    close_splash();
    const auto open_dialog = [&] {
        if (page.js("return " + element("config-modal") + ".classList.contains('hidden');") ==
            "true") {
            page.press_key(GDK_KEY_Escape);
            ASSERT_TRUE(page.wait_for("document.activeElement.id === 'cfg-gateway'"));
        }
    };
    check_column({"cfg-client-id", "cfg-status", "save_config", "client_id",
                  "document.getElementById('config-modal').classList.contains('hidden')",
                  click("cfg-save"), open_dialog},
                 &TypedText::client_id);
}

// A binding's offset that is no number must not be added to a price as text.
TEST_F(PageFieldNumbers, AHotkeyWhoseOffsetIsNoNumberSendsNothing) {
    native.answer("get_hotkeys",
                  R"([{"key":"Q","action":"limit_buy","quantity":1,"price_offset":"0.05"},)"
                  R"({"key":"W","action":"close_position","quantity":null,"price_offset":"0.05"},)"
                  R"({"key":"E","action":"limit_sell","quantity":1,"price_offset":0.05}])");
    native.answer("place_order", "null");
    native.answer("close_symbol_position", "null");
    PageHarness& page = open_session();
    page.emit("state-update", state_update(sample_session()));
    page.js(element("ob-symbol") + ".value = 'AAPL'; document.activeElement.blur(); return true;");
    for (const guint key : {GDK_KEY_q, GDK_KEY_w}) {
        page.js(element("ob-status") + ".textContent = ''; return true;");
        page.press_key(key);
        EXPECT_EQ(page.text("ob-status"), "Invalid price offset");
    }
    // A number offset still prices the order, and is the first command the page sends.
    page.press_key(GDK_KEY_e);
    ASSERT_TRUE(page.wait_for_call("place_order")) << page.text("ob-status");
    EXPECT_EQ(
        native.args_of("place_order").back(),
        R"({"accountId":"A1","orderType":"LIMIT","price":15.15,"quantity":1,"side":"SELL","symbol":"AAPL",)"
        R"("tif":"DAY"})");
    EXPECT_EQ(native.count("close_symbol_position"), 0u);
    EXPECT_EQ(native.count("place_order"), 1u);
}

using PageDisplayFaults = PageFieldNumbers;

constexpr std::string_view kShownAccount = R"js(
    const select = document.getElementById("account-select");
    const shown = select.options[select.selectedIndex];
    return [shown ? shown.text : null, shown ? shown.disabled : null,
            Array.from(select.options, (option) => option.text)];)js";

// A live login without a configured account has no current account: the select says so rather
// than showing the first listed account above the metrics of whichever the broker reports.
TEST_F(PageDisplayFaults, WithNoCurrentAccountTheSelectShowsNoAccount) {
    SessionState state = sample_session();
    state.current_account.reset();
    native.answer("get_state", get_state_result(true, state));
    native.hold("switch_account");
    PageHarness& page = open();
    ASSERT_TRUE(page.wait_for(element("account-select") + ".options.length > 0"));
    close_splash();
    EXPECT_EQ(page.js(kShownAccount),
              R"(["No account",true,["No account","A1 · ACC-1 · Paper","A2 · ACC-2 · Live"]])");

    // Updates without a current account keep the placeholder.
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kShownAccount),
              R"(["No account",true,["No account","A1 · ACC-1 · Paper","A2 · ACC-2 · Live"]])");

    // Once the broker reports one, the select shows it and the placeholder goes.
    state.current_account = state.accounts[1];
    page.emit("state-update", state_update(state));
    EXPECT_EQ(page.js(kShownAccount),
              R"(["A2 · ACC-2 · Live",false,["A1 · ACC-1 · Paper","A2 · ACC-2 · Live"]])");
    EXPECT_EQ(native.count("switch_account"), 0u);
}

// The eye is drawn by the page itself: an element with a size of its own and no text for a
// font to lack a glyph for.
TEST_F(PageDisplayFaults, ThePasswordToggleDrawsItsEyeWithoutAFontGlyph) {
    native.answer("get_config", config_payload("dxtrade"));
    PageHarness& page = open();
    close_splash();
    page.press_key(GDK_KEY_Escape);
    ASSERT_TRUE(page.wait_for("document.activeElement.id === 'cfg-url'"));
    EXPECT_EQ(page.js(R"js(
        const button = document.getElementById("cfg-pass-toggle");
        const eye = button.querySelector("svg");
        const drawn = (box) => box.width > 4 && box.height > 4;
        const outline = eye && eye.querySelector("path");
        return [button.textContent.trim(), eye !== null && drawn(eye.getBoundingClientRect()),
                outline !== null && drawn(outline.getBoundingClientRect()),
                outline !== null && getComputedStyle(outline).stroke !== "none",
                drawn(button.getBoundingClientRect())];)js"),
              R"(["",true,true,true,true])");
    page.js("document.getElementById('cfg-pass-toggle').click(); return true;");
    EXPECT_EQ(page.js("return document.getElementById('cfg-pass').type;"), R"("text")");
}

// A failed connect writes its error into the toolbar; however long, the toolbar stays the height
// it has with a short one, and the whole text stays in the status line and its title.
TEST_F(PageDisplayFaults, ALongErrorKeepsTheToolbarOneLineHigh) {
    native.answer("get_config", config_payload("dxtrade"));
    PageHarness& page = open();
    close_splash();
    constexpr std::string_view kToolbar = R"js(
        const toolbar = document.getElementById("toolbar");
        const status = document.getElementById("status-text");
        return [toolbar.getBoundingClientRect().height, toolbar.scrollWidth <= toolbar.clientWidth,
                status.textContent, status.title];)js";
    std::string long_error;
    while (long_error.size() < 500) {
        long_error += "login failed: the platform refused the session ";
    }
    long_error.resize(500);
    std::string short_height;
    for (const std::string& error : {std::string("Connection failed: bad password"), long_error}) {
        SCOPED_TRACE(error.size());
        native.reject("connect", error);
        const std::size_t connects = native.count("connect");
        page.js(element("connect-btn") + ".click(); return true;");
        ASSERT_TRUE(page.wait_for_call("connect", connects + 1));
        const std::string shown = "Error: " + error;
        ASSERT_TRUE(
            page.wait_for(element("status-text") + ".textContent === " + json_string(shown)));
        const std::string toolbar = page.js(kToolbar);
        const std::string height = toolbar.substr(1, toolbar.find(',') - 1);
        if (short_height.empty()) {
            short_height = height;
        }
        EXPECT_EQ(height, short_height);
        EXPECT_EQ(toolbar,
                  "[" + height + ",true," + json_string(shown) + "," + json_string(shown) + "]");
    }
}

}  // namespace
}  // namespace velmora::gui::testing
