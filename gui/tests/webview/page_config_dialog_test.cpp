// The configuration dialog: opened by a real Escape once get_config has answered, the form
// filled from it with the selected broker's fields, the exact save payload, the saved and
// failed messages, closing without saving, the password toggle, and the focus kept inside the
// dialog so that a real Enter saves and never reaches the buttons behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

// open_dialog and close_dialog press keys on page_, so a test opens its page first, with open_idle
// here or with open_connected. Both helpers send the same key: Escape opens a closed dialog and
// closes an open one, which makes each helper depend on the state the step before it left.
class PageConfigDialog : public PageTest {
  protected:
    // The page with its start-up done and the splash gone; get_config answers `config` from
    // now on.
    PageHarness& open_idle(std::string config) {
        // The page starts before `config` is set, so start-up's own read of get_config is not
        // answered with it. That read still counts: the first opening of the dialog is call 2,
        // which is the number the tests below wait for.
        PageHarness& page = open();
        let_splash_close();
        native.answer("get_config", std::move(config));
        return page;
    }

    // A real Escape that opens the dialog; waits until it shows.
    void open_dialog() {
        page_->press_key(GDK_KEY_Escape);
        // EXPECT records the failure and lets the test go on; an ASSERT here would leave just this
        // helper, not the test that called it.
        EXPECT_TRUE(page_->wait_for("__testView.dialogShown()")) << "the dialog never opened";
    }

    // Call it with the dialog open: on a closed one the same Escape would open it, and the wait
    // would then fail.
    void close_dialog() {
        page_->press_key(GDK_KEY_Escape);
        EXPECT_TRUE(page_->wait_for("!__testView.dialogShown()")) << "the dialog never closed";
    }
};

// Both brokers' fields are filled here, though the broker is dxtrade, so a test can see that the
// hidden group is filled too. The client id is a number, and the form shows it as the text "2001".
constexpr std::string_view kStored =
    R"({"broker_type":"dxtrade","base_url":"https://trading.example.com","username":"trader",)"
    R"("password":"","gateway_address":"127.0.0.1:4002","client_id":2001,"account_id":"ACC-1",)"
    R"("allow_live":true,"theme":"metal"})";

// What the dialog shows: open, visible, focus, the fields in form order, the two groups.
constexpr std::string_view kDialog = R"js(
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    const value = (id) => document.getElementById(id).value;
    return {
      open: [__testView.dialogShown(), shown("config-modal")],
      focus: document.activeElement.id,
      fields: [value("cfg-broker"), value("cfg-url"), value("cfg-user"), value("cfg-pass"),
               value("cfg-account"), value("cfg-gateway"), value("cfg-client-id"),
               document.getElementById("cfg-allow-live").checked],
      groups: [shown("cfg-dxtrade-fields"), shown("cfg-ibkr-fields")],
    };)js";

// The dialog opens with the key, holding the focus on its box while the configuration is read,
// and takes the focus into its first field once the form is filled.
TEST_F(PageConfigDialog, EscapeOpensTheDialogAtOnceAndFillsItWhenItsConfigurationAnswers) {
    PageHarness& page = open_idle(std::string(kStored));
    // Held after open_idle, since start-up's read has to be answered and open_idle itself sets an
    // answer for this command. From here the dialog's read stays pending until the test resolves
    // it.
    native.hold("get_config");
    page.press_key(GDK_KEY_Escape);
    ASSERT_TRUE(page.wait_for_call("get_config", 2));
    // The answer is still held, so this is the state in between: the dialog is visible, and the
    // focus is on the box rather than on a field that has no value yet.
    EXPECT_EQ(page.js("return [__testView.dialogShown(), document.getElementById('config-modal')"
                      ".getClientRects().length > 0, document.activeElement.id];"),
              R"([true,true,"config-box"])");

    ASSERT_TRUE(native.resolve_held("get_config", std::string(kStored)));
    // The focus enters the first field after the form is filled, so waiting for it also waits for
    // the values.
    ASSERT_TRUE(page.wait_for("document.activeElement.id === 'cfg-url'"));
    EXPECT_EQ(page.js(kDialog),
              R"({"open":[true,true],"focus":"cfg-url","fields":["dxtrade",)"
              R"("https://trading.example.com","trader","","ACC-1","127.0.0.1:4002","2001",true],)"
              R"("groups":[true,false]})");
}

// Escape and then Enter (or a hotkey) before the configuration has answered, with SEND focused
// behind the dialog: nothing reaches the page, and nothing is saved from the unfilled form.
TEST_F(PageConfigDialog, KeysPressedWhileTheDialogOpensReachNeitherThePageNorTheForm) {
    // Q is bound to a market buy so that a key which got past the dialog would show as a
    // place_order call. The hotkeys are answered before the page opens, to be there when it reads
    // them.
    native.answer("get_hotkeys",
                  R"([{"key":"Q","action":"market_buy","quantity":1,"price_offset":null}])");
    // A held command is still counted when it is called, so the zero checked below means that no
    // order was asked for, not that none was answered.
    native.hold("place_order");
    native.answer("save_config", "null");
    PageHarness& page = open_connected(sample_session());
    native.hold("get_config");
    // The symbol and the focus on SEND set the trap: without the dialog's guard, the Return below
    // would press that button.
    page.js(R"js(
        document.getElementById("ob-symbol").value = "AAPL";
        document.getElementById("ob-send").focus();
        return true;)js");
    // The three keys follow each other with no wait between them, while get_config is held, so
    // Return and q arrive before the form has any values.
    page.press_key(GDK_KEY_Escape);
    page.press_key(GDK_KEY_Return);
    page.press_key(GDK_KEY_q);
    // Clicking Save from script bypasses the keyboard, so it checks that the save itself refuses a
    // form that has not been filled.
    page.js("document.getElementById('cfg-save').click(); return true;");
    // A call that must not happen cannot be waited for. The loop runs for 100 ms of real time
    // instead, so that a stray call would have arrived before the counts are read.
    page.shell().pump_for(100ms);
    EXPECT_EQ(native.count("place_order"), 0u);
    EXPECT_EQ(native.count("save_config"), 0u);
    EXPECT_EQ(native.count("get_config"), 2u);

    ASSERT_TRUE(native.resolve_held("get_config", std::string(kStored)));
    ASSERT_TRUE(page.wait_for("document.activeElement.id === 'cfg-url'"));
    // The same key now saves, which shows that the zero counts above came from the pending read
    // and not from keys that failed to arrive.
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("save_config"));
    EXPECT_EQ(native.count("place_order"), 0u);
}

// Two quick Escapes open the dialog once and close it: the answer that comes after the second
// neither opens it again nor takes the focus.
TEST_F(PageConfigDialog, TwoQuickEscapesOpenAndCloseTheDialogOnce) {
    PageHarness& page = open_idle(std::string(kStored));
    native.hold("get_config");
    page.press_key(GDK_KEY_Escape);
    page.press_key(GDK_KEY_Escape);
    // The first Escape has already sent its read, although the second closed the dialog again.
    // That read must be answered below to see what a late answer does.
    ASSERT_TRUE(page.wait_for_call("get_config", 2));
    EXPECT_EQ(page.js("return [__testView.dialogShown(), document.getElementById('config-modal')"
                      ".getClientRects().length > 0];"),
              "[false,false]");
    ASSERT_TRUE(native.resolve_held("get_config", std::string(kStored)));
    page.shell().pump_for(100ms);
    // Still start-up's read and one opening: the second Escape closed the dialog and did not start
    // another read.
    EXPECT_EQ(native.count("get_config"), 2u);
    EXPECT_EQ(page.js("return [__testView.dialogShown(), document.getElementById('config-modal')"
                      ".getClientRects().length > 0, document.activeElement === document.body];"),
              "[false,false,true]");
}

TEST_F(PageConfigDialog, TheFormShowsTheConfigurationWithTheSelectedBrokersFields) {
    struct Case {
        std::string_view name;
        std::string_view config;
        std::string_view shown;
    };
    // The edge values are a client id of 0, which shows as "0" and not as an empty field, and an
    // empty broker type, which selects dxtrade. Null and absent values give empty texts and an
    // unchecked box.
    const Case cases[] = {
        {"dxtrade", kStored,
         R"({"open":[true,true],"focus":"cfg-url","fields":["dxtrade",)"
         R"("https://trading.example.com","trader","","ACC-1","127.0.0.1:4002","2001",true],)"
         R"("groups":[true,false]})"},
        {"ibkr with client id 0",
         R"({"broker_type":"ibkr","base_url":"","username":"","password":"",)"
         R"("gateway_address":"127.0.0.1:4001","client_id":0,"account_id":"",)"
         R"("allow_live":false,"theme":null})",
         R"({"open":[true,true],"focus":"cfg-gateway","fields":["ibkr","","","","",)"
         R"("127.0.0.1:4001","0",false],"groups":[false,true]})"},
        {"empty broker type and absent fields", R"({"broker_type":"","client_id":null})",
         R"({"open":[true,true],"focus":"cfg-url","fields":["dxtrade","","","","","","",false],)"
         R"("groups":[true,false]})"},
    };
    PageHarness& page = open_idle(std::string(kStored));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        native.answer("get_config", std::string(c.config));
        open_dialog();
        EXPECT_EQ(page.js(kDialog), c.shown);
        // The next case's Escape opens the dialog only if this one has closed it.
        close_dialog();
    }

    // Picking the other broker swaps the groups.
    native.answer("get_config", std::string(kStored));
    open_dialog();
    // Setting a select's value from script fires no change event, so the event is dispatched by
    // hand; without it the page would not learn of the new broker.
    page.js(R"js(
        const select = document.getElementById("cfg-broker");
        select.value = "ibkr";
        select.dispatchEvent(new Event("change"));
        return true;)js");
    EXPECT_EQ(page.js("return [document.getElementById('cfg-dxtrade-fields').getClientRects()"
                      ".length > 0, document.getElementById('cfg-ibkr-fields').getClientRects()"
                      ".length > 0];"),
              "[false,true]");
    // Neither opening, closing nor switching the broker saves anything.
    EXPECT_EQ(native.count("save_config"), 0u);
}

// The payload is compared as exact text with its keys in alphabetical order, so an extra key fails
// the test as surely as a wrong value. The stored configuration has a theme, and the expected
// payloads have none.
TEST_F(PageConfigDialog, SaveSendsEveryFieldTrimmedExceptThePasswordAndNoTheme) {
    struct Case {
        std::string_view name;
        std::string_view fill;  // broker, url, user, password, account, gateway, client id, live
        std::string_view config;
    };
    // The password "  p w  " keeps its blanks, while " trader " becomes "trader". An empty client
    // id is sent as null and "0" as the number 0, so the two stay distinct. The base URL and the
    // other texts are sent as "" when empty, not left out.
    const Case cases[] = {
        {"dxtrade with blanks around every text",
         R"(["dxtrade", "  https://t.example.com  ", " trader ", "  p w  ", " ACC-1 ",
             " 127.0.0.1:4002 ", "2001", true])",
         R"({"config":{"account_id":"ACC-1","allow_live":true,"base_url":"https://t.example.com",)"
         R"("broker_type":"dxtrade","client_id":2001,"gateway_address":"127.0.0.1:4002",)"
         R"("password":"  p w  ","username":"trader"}})"},
        {"ibkr with empty fields", R"(["ibkr", "", "", "", "", "", "", false])",
         R"({"config":{"account_id":"","allow_live":false,"base_url":"","broker_type":"ibkr",)"
         R"("client_id":null,"gateway_address":"","password":"","username":""}})"},
        {"a client id of zero", R"(["ibkr", "", "", "", "", "gw:1", "0", false])",
         R"({"config":{"account_id":"","allow_live":false,"base_url":"","broker_type":"ibkr",)"
         R"("client_id":0,"gateway_address":"gw:1","password":"","username":""}})"},
    };
    native.answer("save_config", "null");
    PageHarness& page = open_idle(std::string(kStored));
    // The calls add up over the cases because they share one page: the first case waits for save
    // 1, the second for save 2, the third for save 3, and back() then picks the payload of the
    // latest.
    std::size_t saves = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_dialog();
        // The case's list is pasted in as a JavaScript array, and the semicolon that opens the raw
        // string ends that statement. Entry 0 is the broker, entries 1 to 6 go to the six ids in
        // order, so ids[5], the client id, takes values[6], and entry 7 is the checkbox.
        page.js("const values = " + std::string(c.fill) + R"js(;
            const ids = ["cfg-url", "cfg-user", "cfg-pass", "cfg-account", "cfg-gateway",
                         "cfg-client-id"];
            const select = document.getElementById("cfg-broker");
            select.value = values[0];
            select.dispatchEvent(new Event("change"));
            ids.forEach((id, index) => { document.getElementById(id).value = values[index + 1]; });
            document.getElementById("cfg-allow-live").checked = values[7];
            document.getElementById("cfg-save").click();
            return true;)js");
        ASSERT_TRUE(page.wait_for_call("save_config", ++saves));
        EXPECT_EQ(native.args_of("save_config").back(), c.config);
        // The dialog must be gone before the next case, whose Escape would otherwise close it
        // instead of opening it.
        ASSERT_TRUE(page.wait_for("!__testView.dialogShown()"));
    }
}

TEST_F(PageConfigDialog, ASavedConfigurationIsReportedAndAFailedOneKeepsTheDialogOpen) {
    const std::string failure =
        "Failed to save config: config error: cannot write the configuration file: Permission "
        "denied";
    native.reject("save_config", failure);
    PageHarness& page = open_idle(std::string(kStored));
    open_dialog();
    page.js(
        "document.getElementById('cfg-user').value = 'someone'; "
        "document.getElementById('cfg-save').click(); return true;");
    // This shows that the command was sent, not that its failure has been handled, so the message
    // is waited for separately.
    ASSERT_TRUE(page.wait_for_call("save_config"));
    // Said in the dialog, which stays open in front of the status line.
    ASSERT_TRUE(page.wait_for("document.getElementById('cfg-status').textContent !== ''"));
    EXPECT_EQ(page.text("cfg-status"), "Save failed: " + failure);
    EXPECT_EQ(page.text("status-text"), "Disconnected");
    // The edited user name is still in the form after the failure, so the user can try again
    // without typing it anew.
    EXPECT_EQ(
        page.js("return [__testView.dialogShown(), document.getElementById('cfg-user').value];"),
        R"([true,"someone"])");

    native.answer("save_config", "null");
    // The second attempt goes straight from the open form, with no new opening or read between the
    // two saves.
    page.js("document.getElementById('cfg-save').click(); return true;");
    ASSERT_TRUE(page.wait_for("!__testView.dialogShown()"));
    EXPECT_EQ(page.text("status-text"), "Config saved");
    EXPECT_EQ(page.js("return document.getElementById('config-modal').className;"),
              R"("modal-overlay hidden")");
}

// Opened over a file the reader could not take, the dialog says so in its message line before
// anything is saved; an opening with a configuration loaded says nothing.
TEST_F(PageConfigDialog, AFileThatCouldNotBeReadIsToldOfInTheDialogsMessageLine) {
    // The answer is still a complete configuration with empty values, and the extra
    // config_unreadable key carries the parser's message. The form can therefore be filled as
    // usual while the message line explains why it is empty.
    constexpr std::string_view kUnreadable =
        R"({"broker_type":"dxtrade","base_url":"","username":"","password":"",)"
        R"("gateway_address":"","client_id":null,"account_id":"","allow_live":false,)"
        R"("theme":null,"config_unreadable":"Error while parsing string: at line 5, column 38"})";
    PageHarness& page = open_idle(std::string(kUnreadable));
    open_dialog();
    ASSERT_TRUE(page.wait_for("document.getElementById('cfg-status').textContent !== ''"));
    EXPECT_EQ(page.text("cfg-status"),
              "config.toml could not be read: Error while parsing string: at line 5, column 38; "
              "saving replaces it, a copy is kept as config.toml.unreadable");
    close_dialog();

    native.answer("get_config", std::string(kStored));
    // The same page is opened again, so this also checks that the message from the earlier opening
    // is removed.
    open_dialog();
    // The message line is judged after the form has been filled; an empty line seen before the
    // answer would prove nothing.
    ASSERT_TRUE(page.wait_for("document.activeElement.id === 'cfg-url'"));
    EXPECT_EQ(page.text("cfg-status"), "");
}

TEST_F(PageConfigDialog, EscapeAndCancelCloseWithoutSavingAndTheNextOpeningShowsTheStoredValues) {
    PageHarness& page = open_idle(std::string(kStored));
    // The edit changes the field alone. A later opening that shows the stored URL has therefore
    // filled the form again from get_config.
    const auto edit_url = [&] {
        page.js(
            "document.getElementById('cfg-url').value = 'https://edited.example.com'; "
            "return true;");
    };
    open_dialog();
    edit_url();
    close_dialog();
    // The focus leaves the hidden form, so the page's keys work again.
    EXPECT_EQ(page.js("return document.activeElement === document.body;"), "true");

    open_dialog();
    // The stored URL is back, so closing with Escape dropped the edit. The same check after Cancel
    // below covers the other way out.
    EXPECT_EQ(page.js("return document.getElementById('cfg-url').value;"),
              R"("https://trading.example.com")");
    edit_url();
    page.js("document.getElementById('cfg-cancel').click(); return true;");
    EXPECT_EQ(
        page.js("return [__testView.dialogShown(), document.activeElement === document.body];"),
        "[false,true]");

    open_dialog();
    EXPECT_EQ(page.js("return document.getElementById('cfg-url').value;"),
              R"("https://trading.example.com")");
    EXPECT_EQ(native.count("save_config"), 0u);
}

// Counts the clicks on SEND, fills the order bar so that a click would send, and leaves the
// focus on SEND, as after sending an order with the mouse.
constexpr std::string_view kFocusOnSend = R"js(
    window.sendClicks = 0;
    document.getElementById("ob-send").addEventListener("click", () => {
      window.sendClicks += 1;
    });
    document.getElementById("ob-symbol").value = "AAPL";
    document.getElementById("ob-price").value = "15.10";
    document.getElementById("ob-send").focus();
    return true;)js";

// Each broker gets its own page and its own command counts, so a count of 1 or 0 belongs to that
// case alone. The configuration is answered before the page starts, so the broker is known from
// start-up on.
TEST_F(PageConfigDialog, EnterInTheDialogSavesAndNeverReachesTheButtonsBehindIt) {
    struct Case {
        std::string_view broker;
        std::string_view field;
    };
    const Case cases[] = {{"dxtrade", "cfg-url"}, {"ibkr", "cfg-gateway"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broker);
        ScriptedNative scripted;
        scripted.answer("get_state", get_state_result(true, sample_session()));
        scripted.answer("get_config", config_payload(c.broker));
        scripted.answer("save_config", "null");
        scripted.answer("place_order", R"("ok")");
        PageHarness page(scripted);
        ASSERT_TRUE(page.wait_for("__testView.sessionShown() && __testView.splashShown()"));
        // The splash closes by the page's clock, which the test moves forward itself. It has to be
        // gone first, because an open splash takes Escape for itself and the dialog would not
        // open.
        page.advance(4300ms);
        ASSERT_TRUE(page.wait_for("!__testView.splashShown()"));
        page.js(kFocusOnSend);

        page.press_key(GDK_KEY_Escape);
        ASSERT_TRUE(page.wait_for("__testView.dialogShown()"));
        // The first field depends on the broker: dxtrade starts in cfg-url and ibkr in
        // cfg-gateway. page.js gives its result as JSON, so the expected id needs quotes around
        // it.
        EXPECT_EQ(page.js("return document.activeElement.id;"), json_string(c.field));

        page.press_key(GDK_KEY_Return);
        ASSERT_TRUE(page.wait_for("!__testView.dialogShown()"));
        EXPECT_EQ(scripted.count("save_config"), 1u);
        EXPECT_EQ(page.text("status-text"), "Config saved");
        // The focus was on SEND before the dialog opened. The extra 100 ms lets a click that came
        // late, after the dialog had closed, show up in the counters.
        page.shell().pump_for(100ms);
        EXPECT_EQ(page.js("return window.sendClicks;"), "0");
        EXPECT_EQ(scripted.count("place_order"), 0u);
    }
}

TEST_F(PageConfigDialog, TheFocusStaysInsideTheDialogWhileItIsOpen) {
    // With ibkr the dialog's first field is cfg-gateway, which sits right after the broker select,
    // so one Shift+Tab reaches the first control and the next would leave the dialog.
    native.answer("get_config", config_payload("ibkr"));
    PageHarness& page = open_connected(sample_session());
    page.js(kFocusOnSend);
    open_dialog();
    const std::string focus_inside =
        "return document.getElementById('config-modal').contains(document.activeElement);";

    // Backwards past the broker select, the first of the dialog's controls.
    page.press_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    // GTK reports Shift+Tab as its own key, ISO_Left_Tab, which is why the test does not send Tab.
    EXPECT_EQ(page.js("return document.activeElement.id;"), R"("cfg-broker")");
    page.press_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    // Which control takes the focus after the first one is left open; the rule is that it is still
    // inside the dialog.
    EXPECT_EQ(page.js(focus_inside), "true");
    page.js("document.getElementById('ob-send').focus(); return true;");
    // SEND was given the focus from script, which no handling of Tab could stop, and the focus is
    // sent back to the broker's first field.
    EXPECT_EQ(page.js("return document.activeElement.id;"), R"("cfg-gateway")");

    close_dialog();
    // The same call succeeds once the dialog is closed, so the guard ends with the dialog and the
    // page's controls can be focused again.
    page.js("document.getElementById('ob-send').focus(); return true;");
    EXPECT_EQ(page.js("return document.activeElement.id;"), R"("ob-send")");
    EXPECT_EQ(page.js("return window.sendClicks;"), "0");
}

// The field's type tells the state: "password" hides the text and "text" shows it. Reopening fills
// the values again but leaves the type alone.
TEST_F(PageConfigDialog, ThePasswordToggleLastsAcrossOpeningsAndEnterNeverPressesIt) {
    native.answer("save_config", "null");
    PageHarness& page = open_idle(std::string(kStored));
    const std::string type = "return document.getElementById('cfg-pass').type;";
    const std::string toggle = "document.getElementById('cfg-pass-toggle').click(); return true;";
    open_dialog();
    EXPECT_EQ(page.js(type), R"("password")");
    page.js(toggle);
    EXPECT_EQ(page.js(type), R"("text")");
    close_dialog();
    open_dialog();
    EXPECT_EQ(page.js(type), R"("text")");
    page.js(toggle);
    EXPECT_EQ(page.js(type), R"("password")");

    // Enter in the password field submits the form; the buttons beside it are not submitters.
    page.js("document.getElementById('cfg-pass').focus(); return true;");
    page.press_key(GDK_KEY_Return);
    ASSERT_TRUE(page.wait_for_call("save_config"));
    ASSERT_TRUE(page.wait_for("!__testView.dialogShown()"));
    // Enter activates a form's first submit button, and a button in a form is one unless its type
    // says otherwise. Had the toggle been that button, Enter would have pressed it and the type
    // would now be "text".
    EXPECT_EQ(page.js(type), R"("password")");
}

TEST_F(PageConfigDialog, AFailedReadOpensTheDialogWithTheValuesItHeld) {
    PageHarness& page = open_idle(std::string(kStored));
    // This first opening fills the form; the failed read below then leaves those values in place
    // instead of emptying them.
    open_dialog();
    close_dialog();
    native.reject("get_config", "keyring unavailable");
    open_dialog();
    EXPECT_EQ(page.js("return [document.getElementById('cfg-url').value, "
                      "document.getElementById('cfg-client-id').value];"),
              R"(["https://trading.example.com","2001"])");
    // The console holds exactly this one line, so the failure is logged once and nothing else went
    // wrong on the page.
    EXPECT_EQ(page.console(),
              std::vector<std::string>{"error: Failed to load config: keyring unavailable"});
}

TEST_F(PageConfigDialog, WhileTheDialogIsOpenTheThemeKeyDoesNothingAndTheSplashTakesEscape) {
    PageHarness& page = open_idle(std::string(kStored));
    open_dialog();
    // Without the blur, t would be typed into the focused field, and the test would not show
    // whether the dialog blocks the theme key.
    page.js("document.activeElement.blur(); return true;");
    page.press_key(GDK_KEY_t);
    page.shell().pump_for(100ms);
    EXPECT_EQ(page.js("return document.documentElement.hasAttribute('data-theme');"), "false");
    EXPECT_EQ(native.count("save_theme"), 0u);
    close_dialog();

    // The count is taken after the dialog's own read, so the comparison at the end concerns just
    // the Escape pressed on the splash.
    const std::size_t reads = native.count("get_config");
    page.press_key(GDK_KEY_question, GDK_SHIFT_MASK);
    ASSERT_TRUE(page.wait_for("__testView.splashShown()"));
    page.advance(50ms);
    page.press_key(GDK_KEY_Escape);
    page.shell().pump_for(100ms);
    // Escape closed the splash and went no further: the dialog stayed closed and, as the count
    // below shows, no configuration was read.
    EXPECT_EQ(page.js("return [__testView.splashShown(), __testView.dialogShown()];"),
              "[false,false]");
    EXPECT_EQ(native.count("get_config"), reads);
}

}  // namespace
}  // namespace velmora::gui::testing
