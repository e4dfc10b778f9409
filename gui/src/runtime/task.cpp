/*
 * Describes the exception being handled, and words that description as an answer.
 */
#include "runtime/task.hpp"

#include <fmt/format.h>

namespace velmora::gui::runtime {

std::string join_error_text(const JoinError& error) {
    return fmt::format("Task join error: {}", error.description);
}

JoinError current_join_error() {
    try {
        // With no exception being handled, this rethrow calls std::terminate.
        throw;
    } catch (const std::exception& failure) {
        return {fmt::format("task panicked: {}", failure.what())};
    } catch (...) {
        return {"task panicked"};
    }
}

}  // namespace velmora::gui::runtime
