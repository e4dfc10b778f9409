#include "commands/search_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "commands/broker_call.hpp"
#include "commands/symbol_case.hpp"
#include "debug.hpp"
#include "types/debug_form.hpp"

namespace velmora::gui::commands {
namespace {

constexpr std::string_view kEasyToBorrowKey = "EASY_TO_BORROW";
constexpr std::string_view kSubscribeFailed = "Subscribe failed: ";

// The found-locally and info-found lines: the instrument's symbol and extra attributes.
void instrument_line(std::string_view found_where, const Instrument& instrument) {
    if (!debug_enabled()) {
        return;
    }
    debug_line("[search] {}: {} additionalFields={}", found_where,
               types::debug_text(instrument.symbol),
               types::debug_text(instrument.additional_fields));
}

SymbolInfo info_of(const Instrument& instrument) {
    return {instrument.symbol.value_or(""), instrument.description.value_or(""),
            borrow_status_from(instrument.additional_fields)};
}

// The instrument stored under exactly `upper`, else the first whose symbol, upper-cased, begins
// with it: a typed prefix finds the instrument, a complete symbol is never shadowed by a longer
// one listed before it.
const Instrument* local_match(std::span<const Instrument> instruments, const std::string& upper) {
    const auto exact =
        std::ranges::find_if(instruments, [&](const Instrument& i) { return i.symbol == upper; });
    if (exact != instruments.end()) {
        return &*exact;
    }
    const auto prefixed = std::ranges::find_if(instruments, [&](const Instrument& i) {
        return i.symbol && upper_case_symbol(*i.symbol).starts_with(upper);
    });
    return prefixed != instruments.end() ? &*prefixed : nullptr;
}

// The local stage: none when there is no session state or it does not know the query.
std::optional<SymbolInfo> search_locally(GuiState& gui, const std::string& query) {
    return gui.state.with([&](const std::optional<AppState>& state) -> std::optional<SymbolInfo> {
        if (!state) {
            return std::nullopt;
        }
        const std::string upper = upper_case_symbol(query);
        debug_line("[search] looking for '{}' in {} local instruments", upper,
                   state->instruments.size());
        const Instrument* found = local_match(state->instruments, upper);
        if (found == nullptr) {
            debug_line("[search] not found locally, falling back to REST");
            return std::nullopt;
        }
        instrument_line("found locally", *found);
        return info_of(*found);
    });
}

// The suggestion the query names exactly, else the broker's first.
const SymbolSuggest& chosen_suggestion(const std::vector<SymbolSuggest>& suggestions,
                                       const std::string& upper) {
    const auto exact = std::ranges::find_if(
        suggestions, [&](const SymbolSuggest& s) { return s.symbol == upper; });
    return exact != suggestions.end() ? *exact : suggestions.front();
}

CommandResult answer(const std::optional<SymbolInfo>& info) {
    return json_result(info);
}

// The suggestion stage: its answer (null for a lookup that gave way to a newer one), or none when
// the broker failed or suggested nothing and the instrument stage is to answer.
std::optional<CommandResult> search_suggestions(const SharedHandle& handle,
                                                const std::string& upper) {
    auto suggestions =
        run_broker_job(handle, [&](BrokerHandle& broker) { return broker.search_symbol(upper); });
    if (!suggestions) {
        return std::unexpected(runtime::join_error_text(suggestions.error()));
    }
    if (!*suggestions) {
        if (handle->lookup_gave_way(suggestions->error())) {
            // A newer lookup took this one's turn: the user typed on, and what this one would
            // still ask the broker is only load on it.
            debug_line("[search] /api/suggest gave way to a newer lookup: {}",
                       suggestions->error().display());
            return answer(std::nullopt);
        }
        debug_line("[search] /api/suggest failed: {}, trying /api/instruments/info",
                   suggestions->error().display());
        return std::nullopt;
    }
    if ((*suggestions)->empty()) {
        debug_line("[search] /api/suggest returned empty for '{}'", upper);
        return std::nullopt;
    }
    const SymbolSuggest& chosen = chosen_suggestion(**suggestions, upper);
    debug_line("[search] /api/suggest found: {}", types::debug_text(chosen.symbol));
    return answer(
        SymbolInfo{chosen.symbol.value_or(""), chosen.description.value_or(""), std::nullopt});
}

// The instrument stage, the last: null when the broker does not know the symbol either.
CommandResult search_instrument_info(SharedHandle handle, const std::string& upper) {
    auto instrument = run_broker_job(
        std::move(handle), [&](BrokerHandle& broker) { return broker.get_instrument_info(upper); });
    if (!instrument) {
        return std::unexpected(runtime::join_error_text(instrument.error()));
    }
    if (!*instrument) {
        debug_line("[search] REST get_instrument_info failed: {}", instrument->error().display());
        return answer(std::nullopt);
    }
    instrument_line("REST instruments/info found", **instrument);
    return answer(info_of(**instrument));
}

}  // namespace

void write_json(json::Writer& w, const SymbolInfo& info) {
    w.begin_object();
    json::write_field(w, "symbol", info.symbol);
    json::write_field(w, "description", info.description);
    if (info.borrow_status) {
        json::write_field(w, "borrow_status", *info.borrow_status);
    }
    w.end_object();
}

std::optional<std::string> borrow_status_from(
    const std::optional<std::map<std::string, std::string>>& additional_fields) {
    if (!additional_fields) {
        return std::nullopt;
    }
    const auto flag = std::ranges::find_if(*additional_fields, [](const auto& entry) {
        return entry.first.find(kEasyToBorrowKey) != std::string::npos;
    });
    if (flag == additional_fields->end()) {
        return std::nullopt;
    }
    return flag->second == "true" ? "ETB" : "HTB";
}

CommandResult search_symbol(const CommandContext& context, const std::string& query) {
    if (auto local = search_locally(context.gui, query)) {
        return answer(local);
    }
    auto handle = connected_handle(context.gui);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    const std::string upper = upper_case_symbol(query);
    if (auto suggested = search_suggestions(*handle, upper)) {
        return std::move(*suggested);
    }
    return search_instrument_info(std::move(*handle), upper);
}

CommandResult subscribe_quotes(const CommandContext& context,
                               const std::vector<std::string>& symbols) {
    auto handle = connected_handle(context.gui);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    return null_answer(broker_outcome(
        run_broker_job(std::move(*handle),
                       [&](BrokerHandle& broker) { return broker.subscribe_quotes(symbols); }),
        kSubscribeFailed));
}

}  // namespace velmora::gui::commands
