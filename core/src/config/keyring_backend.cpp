/*
 * Builds each keyring failure as one finished sentence, two fixed and two with the caller's words
 * inserted verbatim; equality compares that text, so rewording one changes what compares equal.
 */
#include "config/keyring_backend.hpp"

#include <fmt/format.h>

namespace velmora::config {

KeyringError KeyringError::no_entry() {
    return {"No matching entry found in secure storage"};
}

KeyringError KeyringError::invalid_attribute(std::string_view attribute, std::string_view reason) {
    return {fmt::format("Attribute {} is invalid: {}", attribute, reason)};
}

KeyringError KeyringError::not_utf8() {
    return {"Data is not UTF-8 encoded"};
}

KeyringError KeyringError::platform_failure(std::string_view detail) {
    return {fmt::format("Platform secure storage failure: {}", detail)};
}

}  // namespace velmora::config
