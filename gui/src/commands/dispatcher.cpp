#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <span>
#include <tuple>

#include "commands/command.hpp"
#include "commands/command_args.hpp"
#include "concurrency/detached_thread.hpp"
#include "runtime/task.hpp"
#include "session/connect.hpp"
#include "session/get_state.hpp"
#include "session/refresh.hpp"
#include "session/session_end.hpp"
#include "session/switch_account.hpp"
#include "version.hpp"

namespace velmora::gui::commands {
namespace {

using CommandRunner = std::function<CommandResult(const CommandContext&, const CommandArgs&)>;

struct Route {
    std::string_view name;
    CommandRunner run;  // empty: answered in place
};

// Reads one argument; on the first failure notes its text and answers none.
template <class Spec>
std::optional<typename Spec::Type> read_or_note(const CommandArgs& args, const Spec& spec,
                                                std::optional<std::string>& failure) {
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
    return
        [body, specs...](const CommandContext& context, const CommandArgs& args) -> CommandResult {
            std::optional<std::string> failure;
            // Braced initialisation reads the arguments left to right.
            auto values = std::tuple{read_or_note(args, specs, failure)...};
            if (failure) {
                return std::unexpected(std::move(*failure));
            }
            return std::apply([&](auto&... value) { return body(context, std::move(*value)...); },
                              values);
        };
}

// The body of a command whose own issue has not landed yet: its arguments are read, then the
// call is answered with this text.
constexpr auto interim = [](const CommandContext& context, auto&&...) -> CommandResult {
    return std::unexpected(fmt::format("{} is not available yet", context.command));
};

std::span<const Route> routes() {
    using Text = std::string;
    static const Route table[] = {
        {"connect", with_args([](const CommandContext& c) { return session::connect(c); })},
        {"disconnect", with_args(session::disconnect)},
        {"switch_account", with_args(session::switch_account, Required<Text>{"accountId"})},
        {"get_state", with_args(session::get_state)},
        {"close_window", with_args(session::close_window)},
        {"get_config", with_args(interim)},
        {"save_config", with_args(interim, Required<json::Value>{"config"})},
        {"save_theme", with_args(interim, Required<Text>{"theme"})},
        {"search_symbol", with_args(interim, Required<Text>{"query"})},
        {"place_order", with_args(interim, Required<Text>{"symbol"}, Required<Text>{"side"},
                                  Required<Text>{"orderType"}, Required<double>{"quantity"},
                                  Optional<double>{"price"}, Optional<double>{"stopPrice"},
                                  Required<Text>{"tif"})},
        {"cancel_order", with_args(interim, Required<Text>{"orderChainId"})},
        {"close_position",
         with_args(interim, Required<Text>{"positionCode"}, Required<Text>{"symbol"})},
        {"get_hotkeys", with_args(interim)},
        {"close_symbol_position",
         with_args(interim, Required<Text>{"symbol"}, Required<double>{"fraction"},
                   Optional<double>{"price"})},
        {"subscribe_quotes", with_args(interim, Required<std::vector<Text>>{"symbols"})},
        {"refresh", with_args(session::refresh)},
        {"get_version", {}},
        {"get_short_locate_destinations", with_args(interim)},
        {"request_short_locate",
         with_args(interim, Required<Text>{"symbol"}, Required<std::int64_t>{"quantity"},
                   Required<Text>{"destination"})},
        {"accept_short_locate", with_args(interim, Required<Text>{"locateId"})},
        {"decline_short_locate", with_args(interim, Required<Text>{"locateId"})},
    };
    return table;
}

const Route* find_route(std::string_view name) {
    for (const Route& route : routes()) {
        if (route.name == name) {
            return &route;
        }
    }
    return nullptr;
}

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
    if (route == nullptr) {
        return false;
    }
    if (!route->run) {
        answer(std::move(call.responder), json_result(kBuildVersion));
        return true;
    }
    // A thread per command: a connect blocks for seconds and commands must not queue behind
    // it. Should no thread start, the call is dropped with the task and rejected by its
    // responder.
    (void)concurrency::DetachedThread::spawn([gui = gui_, run = route->run,
                                              call = std::move(call)]() mutable {
        const CommandContext context{call.command, *gui, call.app};
        const CommandArgs args(call.command, call.args);
        auto result = runtime::run_blocking([&] { return run(context, args); });
        answer(std::move(call.responder),
               result ? std::move(*result)
                      : CommandResult(std::unexpected(runtime::join_error_text(result.error()))));
    });
    return true;
}

}  // namespace velmora::gui::commands
