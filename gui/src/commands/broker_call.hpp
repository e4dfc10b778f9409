// The road every command that calls the broker takes: copy the shared handle under its lock and
// let the lock go, run the one operation as a blocking job that owns that reference, and turn
// what the job gave into the page's answer. Any command thread; no GuiState lock is held during
// the job.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "broker/broker_handle.hpp"
#include "commands/command.hpp"
#include "gui_state.hpp"
#include "runtime/task.hpp"
#include "session/connected_handle.hpp"

namespace velmora::gui::commands {

using session::connected_handle;
using session::SharedHandle;

// Runs `operation(handle)` as a blocking job outside every lock. The job's own copy of the
// reference keeps the handle alive should a disconnect drop GuiState's copy meanwhile.
template <class Operation>
auto run_broker_job(SharedHandle handle, Operation&& operation) {
    return runtime::call_catching([handle = std::move(handle), &operation] {
        return std::forward<Operation>(operation)(*handle);
    });
}

// What a job gave, as an answer: the operation's value, the display text of its error after
// `error_prefix`, or "Task join error: {}" when the job gave no result.
template <class T>
std::expected<T, std::string> broker_outcome(std::expected<Result<T>, runtime::JoinError> job,
                                             std::string_view error_prefix = {}) {
    if (!job) {
        return std::unexpected(runtime::join_error_text(job.error()));
    }
    if (!*job) {
        return std::unexpected(std::string(error_prefix) + job->error().display());
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(**job);
    }
}

// The broker's reply text as the page's answer (a JSON string), or the error text.
CommandResult reply_answer(std::expected<std::string, std::string> reply);

// null once the operation succeeded, or the error text.
CommandResult null_answer(std::expected<void, std::string> done);

}  // namespace velmora::gui::commands
