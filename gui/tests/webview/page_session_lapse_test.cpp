// A DXtrade session whose login the platform lets lapse, as the trader sees it: the real page on
// the real connect, pump and DXtrade adapter, against the loopback platform.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "dxtrade/connect.hpp"
#include "gui_state.hpp"
#include "session/connect.hpp"
#include "support/dx_platform_script.hpp"
#include "support/fake_dx_platform.hpp"
#include "support/fake_keyring.hpp"
#include "support/page_test.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;
using velmora::testing::FakeDxPlatform;
using velmora::testing::PushScript;
using velmora::testing::RecordedRequest;
using velmora::testing::Reply;
namespace dx = velmora::testing::dx;

// The page's connect runs the real session connect on a thread of its own, as the command
// layer does; the threads, declared last, are joined before the session's state goes.
class PageSessionLapse : public PageTest {
  protected:
    PageSessionLapse() {
        keyring.entries()[{"velmora", "username"}] = "trader";
        keyring.entries()[{"velmora", "password"}] = "secret";
        dx::serve_login(platform);
        native.on("connect", [this](shell::Invocation& call) {
            commands.emplace_back(
                [this, app = call.app, responder = std::move(call.responder)]() mutable {
                    answer(std::move(responder), session::connect(*gui, app, fast_connect()));
                });
        });
    }

    session::ConnectSetup fast_connect() {
        return {[this](const config::Config& c) {
                    return dxtrade::connect(c, config::CredentialStore(keyring),
                                            dx::fast_timings());
                },
                session::PumpTimings{100ms}};
    }

    static void answer(shell::Responder responder, const std::expected<void, std::string>& done) {
        if (done) {
            std::move(responder).resolve("null");
        } else {
            std::move(responder).reject(done.error());
        }
    }

    static config::Config config_for(const FakeDxPlatform& platform) {
        config::Config config;
        config.broker.base_url = platform.base_url();
        return config;
    }

    const velmora::testing::TempHome home;
    FakeDxPlatform platform;
    velmora::testing::FakeKeyring keyring;
    std::shared_ptr<GuiState> gui = std::make_shared<GuiState>(config_for(platform));
    std::vector<std::jthread> commands;
};

// The platform sends the session's requests to its login page while its push channel stays
// open: the page says the session ended and why, as it does for a 401.
TEST_F(PageSessionLapse, ARedirectToTheLoginPageShowsDisconnectedWithItsReason) {
    // The channel's next frame goes out once the platform has redirected a request, so the
    // stream reads on after the login ended.
    platform.add_push_channel(PushScript()
                                  .text(dx::tracking_frame())
                                  .text(dx::frame({dx::accounts_message(
                                      dx::account("P1", true), {dx::account("P1", true)})}))
                                  .hold("lapsed")
                                  .text(dx::frame({dx::accounts_message(
                                      dx::account("P1", true), {dx::account("P1", true)})})));
    platform.route("POST", "/api/orders/historyToOrders", [this](const RecordedRequest&) {
        platform.open_gate("lapsed");
        return Reply::redirect("/", 302);
    });

    PageHarness& page = open();
    let_splash_close();
    page.js("document.getElementById('connect-btn').click(); return true;");
    ASSERT_TRUE(page.wait_for(
        "document.getElementById('status-text').textContent === 'Disconnected: The platform "
        "ended the login (redirected to its login page): connect again'"))
        << page.text("status-text");
    EXPECT_EQ(page.js("return document.getElementById('status-dot').className;"),
              R"("disconnected")");
    EXPECT_EQ(page.js("return document.getElementById('connect-btn').textContent;"),
              R"("Connect")");
    EXPECT_FALSE(gui->connected.get());
}

}  // namespace
}  // namespace velmora::gui::testing
