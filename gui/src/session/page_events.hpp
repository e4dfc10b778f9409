// The events the page listens to, and sending them. Every sender ignores the outcome: a
// lost event is made good by the next one, which carries the whole state again. Call with no
// GuiState lock held; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/payloads.hpp"
#include "shell/invocation.hpp"
#include "shell/payload_changes.hpp"
#include "types/short_locate.hpp"

namespace velmora::gui::session {

inline constexpr std::string_view kConnectionStatusEvent = "connection-status";
inline constexpr std::string_view kStateUpdateEvent = "state-update";
inline constexpr std::string_view kHotkeysUpdatedEvent = "hotkeys-updated";
inline constexpr std::string_view kShortLocateUpdateEvent = "short-locate-update";
inline constexpr std::string_view kShortLocateDestinationsEvent = "short-locate-destinations";
inline constexpr std::string_view kOrderLogStatusEvent = "order-log-status";

void emit_connection_status(const shell::AppHandle& app, const ConnectionStatusPayload& payload);

// "hotkeys-updated", carrying null.
void emit_hotkeys_updated(const shell::AppHandle& app);

void emit_short_locate_update(const shell::AppHandle& app, const ShortLocateRequest& request);

void emit_short_locate_destinations(const shell::AppHandle& app,
                                    std::span<const std::string> destinations);

// "order-log-status", carrying the status line's text while the order log cannot be opened, and
// null once it has opened after that.
void emit_order_log_status(const shell::AppHandle& app, const std::optional<std::string>& status);

// One member of the state as it was last written, and its section of the payload: a member
// written again to the same text hands on the very section written before.
class KeptSection {
  public:
    explicit KeptSection(std::string_view name);
    // The section for the member's new text.
    const std::shared_ptr<const shell::PayloadSection>& take(std::string value_json);

  private:
    std::string name_json_;
    std::shared_ptr<const shell::PayloadSection> section_;
};

// A list that grows with the account (positions, orders, instruments), kept element by element
// as last written: each element is compared with its kept copy and only one that differs is
// written again, so a list where one order changed costs a comparison and one order's text, not
// a writing and a reading of the whole list. An element's text is kept once, in the section last
// made: the next section copies the texts that stayed from it.
template <class T>
class KeptList {
  public:
    explicit KeptList(std::string_view name) { json::append_string_literal(name_json_, name); }

    // The section for `list`; unless `may_differ`, `list` is known to be the one written last.
    const std::shared_ptr<const shell::PayloadSection>& take(const std::vector<T>& list,
                                                             bool may_differ) {
        if (section_ && !may_differ) {
            return section_;
        }
        const std::size_t before = written_.size();
        written_.resize(list.size());
        identities_.resize(list.size());
        std::vector<std::size_t> rewritten_at;
        std::vector<std::string> rewritten;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i >= before || written_[i] != list[i]) {
                written_[i] = list[i];
                rewritten_at.push_back(i);
                rewritten.push_back(json::to_json_text(list[i]));
                identities_[i] = shell::new_element_identity();
            }
        }
        if (section_ && rewritten.empty() && list.size() == before) {
            return section_;
        }
        std::vector<std::string_view> texts(list.size());
        for (std::size_t i = 0; i < std::min(before, list.size()); ++i) {
            texts[i] = section_->parts->parts[i].value;
        }
        for (std::size_t k = 0; k < rewritten.size(); ++k) {
            texts[rewritten_at[k]] = rewritten[k];
        }
        section_ = shell::PayloadSection::of_elements(name_json_, texts, identities_);
        return section_;
    }

  private:
    std::string name_json_;
    std::vector<T> written_;
    std::vector<std::uint64_t> identities_;  // each element's identity
    // The texts of `written_`, as its elements: made by of_elements, so always split.
    std::shared_ptr<const shell::PayloadSection> section_;
};

// Writes and sends "state-update" with the whole state, again and again from one place (the
// pump), as its sections: each member of the state written on its own, and a member that did
// not change since the last one handed on as the very section written then, so what the page is
// sent and reads follows what changed. It is sent as the page's current state: one that still
// waits for the page is replaced, never queued behind (see AppHandle::emit_latest).
class StateUpdateSender {
  public:
    // The payload of `state`; cheap enough to write under the state's lock instead of copying it.
    // Unless `lists_may_differ`, the positions, orders and instruments are known to be the ones
    // written last, and not even compared.
    shell::ComposedPayload write(const AppState& state, bool lists_may_differ = true);
    static void send_written(const shell::AppHandle& app, shell::ComposedPayload payload);
    void send(const shell::AppHandle& app, const AppState& state) {
        send_written(app, write(state));
    }

  private:
    // In the order write_json(AppState) writes them.
    KeptSection current_account_{"current_account"};
    KeptSection accounts_{"accounts"};
    KeptSection metrics_{"metrics"};
    KeptList<Position> positions_{"positions"};
    KeptList<Order> orders_{"orders"};
    KeptList<Instrument> instruments_{"instruments"};
    KeptSection prices_{"prices"};
    KeptSection connected_{"connected"};
    KeptSection status_{"status"};
    KeptSection short_locate_requests_{"short_locate_requests"};
};

// One "state-update" from a sender without a history of its own.
void emit_state_update(const shell::AppHandle& app, const AppState& state);

}  // namespace velmora::gui::session
