// Reading a command's page arguments by key, with the command layer's texts for arguments that
// cannot be read. Pure; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/value.hpp"

namespace velmora::gui::commands {

// An argument the command cannot run without; null counts as a value of the wrong type.
template <class T>
struct Required {
    using Type = T;
    std::string_view key;
};

// An argument that may be missing or null, both read as none.
template <class T>
struct Optional {
    using Type = std::optional<T>;
    std::string_view key;
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

class CommandArgs {
  public:
    // `args` is the page's argument object; a value of any other kind has no keys.
    CommandArgs(std::string_view command, const json::Value& args)
        : command_(command), args_(args) {}

    // The argument, or the invalid-args text: for a missing key with the reason
    // "command {command} missing required key {key}", otherwise the JSON reader's reason.
    template <class T>
    std::expected<T, std::string> read(Required<T> argument) const {
        const json::Value* value = find(argument.key);
        if (value == nullptr) {
            return std::unexpected(missing_key(argument.key));
        }
        return read_value<T>(argument.key, *value);
    }

    template <class T>
    std::expected<std::optional<T>, std::string> read(Optional<T> argument) const {
        const json::Value* value = find(argument.key);
        if (value == nullptr || value->is_null()) {
            return std::optional<T>();
        }
        return read_value<T>(argument.key, *value);
    }

  private:
    const json::Value* find(std::string_view key) const;
    std::string missing_key(std::string_view key) const;

    template <class T>
    std::expected<T, std::string> read_value(std::string_view key, const json::Value& value) const {
        using json::read_json;  // and the readers of records, found next to their types
        T out{};
        // A record argument given a key twice is refused, as when it is read from its text.
        if (auto read = read_json(value, json::ReadMode::RefuseDuplicates, out); !read) {
            return std::unexpected(invalid_args_text(key, command_, read.error().message));
        }
        return out;
    }

    std::string_view command_;
    const json::Value& args_;
};

}  // namespace velmora::gui::commands
