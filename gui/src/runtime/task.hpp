// The one helper every blocking job (a broker call, a command's body) runs through: it calls the
// job right here, on the caller's thread, and turns an exception that escapes it into a join error,
// whose text the commands answer. The threads are elsewhere: commands and the event pump run on
// threads of their own (concurrency::DetachedThread). Any thread.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace velmora::gui::runtime {

// Why a job gave no result; `description` says what escaped it.
struct JoinError {
    std::string description;
};

// The text a command answers for a job without a result: "Task join error: {}".
std::string join_error_text(const JoinError& error);

// The description of the exception being handled; call only inside a catch block.
JoinError current_join_error();

// Calls `job` on the calling thread and answers its result, or a JoinError when it threw.
template <class Job>
auto call_catching(Job&& job) -> std::expected<std::invoke_result_t<Job>, JoinError> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Job>>) {
            std::invoke(std::forward<Job>(job));
            return {};
        } else {
            return std::invoke(std::forward<Job>(job));
        }
    } catch (...) {
        return std::unexpected(current_join_error());
    }
}

}  // namespace velmora::gui::runtime
