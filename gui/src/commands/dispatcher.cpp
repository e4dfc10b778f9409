/*
 * Looks up the command a page call names in a fixed table and runs it on a thread of its own, so a
 * slow command does not hold up the caller. Apart from get_version, the entries hold a runner
 * built by with_args, which reads the arguments by key and hands them to the command function only
 * if all could be read. The call moves into the thread together with its responder, which is used
 * up by one answer: the command's result, or an error text from reading, from the command or from
 * an exception.
 */
#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <span>
#include <tuple>

#include "commands/command.hpp"
#include "commands/command_args.hpp"
#include "commands/config_commands.hpp"
#include "commands/order_commands.hpp"
#include "commands/search_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/short_locate_commands.hpp"
#include "concurrency/detached_thread.hpp"
#include "runtime/task.hpp"
#include "version.hpp"

namespace velmora::gui::commands {
namespace {

using CommandRunner = std::function<CommandResult(const CommandContext&, const CommandArgs&)>;

// One line of the table. The name is only a view, which holds because the table is filled from
// string literals.
struct Route {
    std::string_view name;
    CommandRunner run;  // empty: answered in place
};

// Reads one argument; on the first failure notes its text and answers none.
template <class Spec>
std::optional<typename Spec::Type> read_or_note(const CommandArgs& args, const Spec& spec,
                                                std::optional<std::string>& failure) {
    // None stands for a failed read only. The text is kept just for the first failure, so later
    // ones cannot replace the message the page gets.
    auto value = args.read(spec);
    if (!value) {
        if (!failure) {
            failure = std::move(value.error());
        }
        return std::nullopt;
    }
    return std::move(*value);
}

// A command whose arguments are read by key, in the order given, before it runs; the first that
// cannot be read turns the call away and the command does not run.
template <class Body, class... Specs>
CommandRunner with_args(Body body, Specs... specs) {
    // The runner keeps its own copies of the body and the specs, since it is called long after
    // with_args has returned. The specs must stand in the order of the body's parameters after the
    // context: values are passed by position, and two texts in the wrong order would still
    // compile.
    return
        [body, specs...](const CommandContext& context, const CommandArgs& args) -> CommandResult {
            std::optional<std::string> failure;
            // Braced initialisation reads the arguments left to right.
            auto values = std::tuple{read_or_note(args, specs, failure)...};
            // Checked only after every read has run: with both "side" and "tif" unreadable, all
            // eight arguments of place_order are tried and the text for "side" is returned.
            if (failure) {
                return std::unexpected(std::move(*failure));
            }
            // No failure was noted, so each optional holds a value and may be dereferenced. The
            // values are moved out, which is fine because the tuple belongs to this one call.
            return std::apply([&](auto&... value) { return body(context, std::move(*value)...); },
                              values);
        };
}

// place_order as the page calls it: the order bar's fields, gathered by name.
CommandResult place_order_from_page(const CommandContext& context, const std::string& account_id,
                                    std::string symbol, std::string side, std::string order_type,
                                    double quantity, std::optional<double> price,
                                    std::optional<double> stop_price, std::string tif) {
    // The last two fields stay none because the page does not send them; place_order looks them up
    // in the session state.
    return place_order(context, account_id,
                       OrderRequest{.symbol = std::move(symbol),
                                    .side = std::move(side),
                                    .order_type = std::move(order_type),
                                    .quantity = quantity,
                                    .price = price,
                                    .stop_price = stop_price,
                                    .tif = std::move(tif),
                                    .position_effect = std::nullopt,
                                    .instrument_id = std::nullopt});
}

// The table is built once, on the first call, and lives until the program ends, so the span and
// the Route pointers taken from it stay valid. Initialisation of a local static is thread-safe.
std::span<const Route> routes() {
    using Text = std::string;
    static const Route table[] = {
        {"connect", with_args([](const CommandContext& c) { return connect(c); })},
        {"disconnect", with_args(disconnect)},
        {"switch_account", with_args(switch_account, Required<Text>{"accountId"})},
        {"get_state", with_args(get_state)},
        {"close_window", with_args(close_window)},
        {"get_config", with_args(get_config)},
        {"save_config", with_args(save_config, Required<ConfigPayload>{"config"})},
        {"save_theme", with_args(save_theme, Required<Text>{"theme"})},
        {"search_symbol", with_args(search_symbol, Required<Text>{"query"})},
        {"place_order",
         with_args(place_order_from_page, Required<Text>{"accountId"}, Required<Text>{"symbol"},
                   Required<Text>{"side"}, Required<Text>{"orderType"},
                   Required<double>{"quantity"}, Optional<double>{"price"},
                   Optional<double>{"stopPrice"}, Required<Text>{"tif"})},
        {"cancel_order",
         with_args(cancel_order, Required<Text>{"accountId"}, Required<Text>{"orderChainId"})},
        {"get_hotkeys", with_args(get_hotkeys)},
        {"close_symbol_position",
         with_args(close_symbol_position, Required<Text>{"accountId"}, Required<Text>{"symbol"},
                   Optional<Text>{"positionCode"}, Required<double>{"fraction"},
                   Optional<double>{"price"})},
        {"subscribe_quotes", with_args(subscribe_quotes, Required<std::vector<Text>>{"symbols"})},
        {"refresh", with_args(refresh)},
        {"get_version", {}},
        {"get_short_locate_destinations", with_args(get_short_locate_destinations)},
        {"request_short_locate",
         with_args(request_short_locate, Required<Text>{"symbol"},
                   Required<std::int64_t>{"quantity"}, Required<Text>{"destination"})},
        {"accept_short_locate", with_args(accept_short_locate, Required<Text>{"locateId"})},
        {"decline_short_locate", with_args(decline_short_locate, Required<Text>{"locateId"})},
    };
    return table;
}

// Compares the exact text, case included, from the top of the table; of two entries with one name
// only the first would be reached.
const Route* find_route(std::string_view name) {
    for (const Route& route : routes()) {
        if (route.name == name) {
            return &route;
        }
    }
    return nullptr;
}

// Takes the responder by value and calls it as an rvalue, so each call is answered through one
// branch and the responder is spent.
void answer(shell::Responder responder, CommandResult result) {
    if (result) {
        std::move(responder).resolve(std::move(*result));
    } else {
        std::move(responder).reject(std::move(result.error()));
    }
}

}  // namespace

bool Dispatcher::dispatch(shell::Invocation& call) const {
    const Route* route = find_route(call.command);
    // Comes before anything is moved out of the call, so the caller can still pass an unknown
    // command on or answer it.
    if (route == nullptr) {
        return false;
    }
    // An empty runner marks get_version, whose constant answer needs neither arguments nor a
    // thread. Any other entry left empty would be answered with the version too.
    if (!route->run) {
        answer(std::move(call.responder), json_result(kBuildVersion));
        return true;
    }
    // A thread per command: a connect blocks for seconds and commands must not queue behind
    // it. Should no thread start, the call is dropped with the task and rejected by its
    // responder.
    (void)concurrency::DetachedThread::spawn([gui = gui_, credentials = credentials_,
                                              closes = closes_, run = route->run,
                                              call = std::move(call)]() mutable {
        // The task holds its own shares of the GUI state and the closes, and its own credential
        // store, so these references stay good even if the dispatcher goes away first. The call
        // lives in the task as well, and its responder is moved out only after the command has
        // returned.
        const CommandContext context{call.command, *gui, call.app, credentials, *closes};
        const CommandArgs args(call.command, call.args);
        // Two layers of result: the outer one fails when the command threw, the inner one is the
        // command's own answer. Both failures reach the page as a rejection, so an exception does
        // not leave it waiting.
        auto result = runtime::call_catching([&] { return run(context, args); });
        answer(std::move(call.responder),
               result ? std::move(*result)
                      : CommandResult(std::unexpected(runtime::join_error_text(result.error()))));
    });
    // Says that the name was known, not that the command succeeded. The call has been moved from
    // by now and must not be read again here or by the caller.
    return true;
}

}  // namespace velmora::gui::commands
