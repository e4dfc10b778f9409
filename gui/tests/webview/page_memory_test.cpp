// The page over a long busy session: thousands of states of 1,000 orders and 200 positions
// handed to the real page leave the web process's memory where it was, whatever their number.
// Each state is delivered as the pump sends it (the page's current state, paced by its frames,
// going as its changes to the one before). The collector runs as the heap grows; the bound
// leaves room for what it has not yet taken, far below what one kept state per delivery would add.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "busy_session.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using namespace std::chrono_literals;

// The web process of this test: the child of ours that WebKit names so.
int web_process_id() {
    int found = 0;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            std::ifstream stat("/proc/" + std::to_string(pid > 0 ? pid : 0) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (pid <= 0 || close == std::string::npos ||
                line.find("(WebKitWebProces") == std::string::npos) {
                continue;
            }
            std::istringstream rest(line.substr(close + 2));
            std::string state;
            int parent = 0;
            rest >> state >> parent;
            if (parent == getpid()) {
                found = pid;
            }
        }
        closedir(proc);
    }
    return found;
}

// What the process alone keeps, in MB: its heaps, not the libraries it shares.
double anonymous_pss_mb(int pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Pss_Anon:")) {
            return std::stod(line.substr(9)) / 1024.0;
        }
    }
    return 0;
}

// More than one collection's headroom of the engine's heap, far less than a page keeping states.
constexpr double kEngineHeadroomMb = 100.0;

class PageMemory : public PageTest {
  protected:
    // The next state of the busy session: new quotes every time, a changed order list every
    // twentieth, as a trading stream brings them; with `every_order`, every order changes in
    // every state, so each carries the whole list anew.
    std::string next_state() {
        ++tick_;
        for (auto& [symbol, quote] : state_.prices) {
            quote.bid = 10.0 + static_cast<double>(tick_ % 100) / 100.0;
            quote.volume = tick_;
        }
        if (every_order_) {
            for (Order& order : state_.orders) {
                order.filled_quantity = static_cast<double>(tick_ % 100);
            }
        } else if (tick_ % 20 == 0) {
            Order& changed =
                state_.orders[static_cast<std::size_t>(tick_ / 20 * 5) % state_.orders.size()];
            changed.status = changed.status == "FILLED" ? "WORKING" : "FILLED";
        }
        return state_update(state_);
    }

    // Hands `count` states to the page one after another, each once the page has drawn the one
    // before, as the pump does.
    void deliver(PageHarness& page, int count) {
        const shell::AppHandle app = page.shell().app().handle();
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(app.emit_latest("state-update", next_state()));
            ASSERT_TRUE(page.shell().wait_until([&] { return !app.latest_pending(); }));
        }
    }

    double web_memory_mb() const { return anonymous_pss_mb(web_process_id()); }

    SessionState state_ = bench::busy_session<SessionState>(1000, 200, 5);
    std::int64_t tick_ = 0;
    bool every_order_ = false;
};

// Kept per state, the 1,000 orders and 200 positions of each (some 250 KB of text, more as
// objects) would add hundreds of MB over these states: whether each state brings only its new
// quotes and now and then an order, or every order anew. The bound leaves room for the engine's
// own saw: it collects once its heap has grown to about twice what the last collection kept
// (some 65 MB here), so one sample may stand that far above another of the same page.
TEST_F(PageMemory, ThousandsOfBusyStatesLeaveTheWebProcessMemoryFlat) {
    PageHarness& page = open_connected(state_);
    ASSERT_NE(web_process_id(), 0);
    for (const bool every_order : {false, true}) {
        every_order_ = every_order;
        deliver(page, 300);  // what the first states set up once (caches, code) is not counted
        const double before = web_memory_mb();
        deliver(page, 1500);
        const double after = web_memory_mb();
        EXPECT_LT(after - before, kEngineHeadroomMb)
            << "web process: " << before << " MB, then " << after << " MB after 1,500 more states"
            << (every_order ? " with every order changed" : "");
    }
}

}  // namespace
}  // namespace velmora::gui::testing
