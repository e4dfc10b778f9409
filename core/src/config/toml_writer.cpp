#include "config/toml_writer.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "json/number_text.hpp"
#include "text/utf8.hpp"

namespace velmora::config {
namespace {

// TOML basic strings must escape the quote, the backslash and every control character but tab;
// tab is escaped as well so that a value never hides whitespace.
std::optional<std::string_view> short_escape(char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return std::nullopt;
    }
}

void append_basic_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (auto escape = short_escape(c)) {
            out += *escape;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\u{:04X}", byte);
        } else {
            out += c;
        }
    }
    out += '"';
}

// Lines of one TOML document. The first value TOML cannot hold is kept as the failure; the
// lines after it are still built but never returned.
class TomlText {
  public:
    void table(std::string_view name) { header(fmt::format("[{}]", name)); }
    void array_entry(std::string_view name) { header(fmt::format("[[{}]]", name)); }

    void string(std::string_view key, std::string_view value) {
        if (!text::is_valid_utf8(value)) {
            fail(fmt::format("the text of `{}` is not valid UTF-8", key));
            return;
        }
        std::string literal;
        append_basic_string(literal, value);
        line(key, literal);
    }

    void boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }

    void integer(std::string_view key, std::int64_t value) {
        std::string digits;
        json::append_integer_text(digits, value);
        line(key, digits);
    }

    void unsigned_integer(std::string_view key, std::uint64_t value) {
        constexpr auto largest =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (value > largest) {
            fail(fmt::format("out-of-range value for `{}`: {} is above the largest TOML integer {}",
                             key, value, largest));
            return;
        }
        integer(key, static_cast<std::int64_t>(value));
    }

    // TOML spells the values without digits nan, inf and -inf.
    void number(std::string_view key, double value) {
        if (std::isnan(value)) {
            line(key, "nan");
        } else if (std::isinf(value)) {
            line(key, value < 0 ? "-inf" : "inf");
        } else {
            line(key, json::double_text(value));
        }
    }

    void empty_array(std::string_view key) { line(key, "[]"); }

    template <class T, class Write>
    void optional(std::string_view key, const std::optional<T>& value, Write write) {
        if (value) {
            (this->*write)(key, *value);
        }
    }

    std::expected<std::string, std::string> finish() && {
        if (failure_) {
            return std::unexpected(std::move(*failure_));
        }
        return std::move(out_);
    }

  private:
    void header(std::string_view text) {
        if (!out_.empty()) {
            out_ += '\n';
        }
        out_ += text;
        out_ += '\n';
    }

    void line(std::string_view key, std::string_view value) {
        out_ += key;
        out_ += " = ";
        out_ += value;
        out_ += '\n';
    }

    void fail(std::string text) {
        if (!failure_) {
            failure_ = std::move(text);
        }
    }

    std::string out_;
    std::optional<std::string> failure_;
};

void write_broker(TomlText& toml, const BrokerConfig& broker) {
    toml.table("broker");
    toml.string("broker_type", broker_type_text(broker.broker_type));
    toml.string("base_url", broker.base_url);
    toml.optional("gateway_address", broker.gateway_address, &TomlText::string);
    toml.optional("client_id", broker.client_id, &TomlText::integer);
    // The user name and password belong in the keyring; they are never written here.
}

void write_account(TomlText& toml, const AccountConfig& account) {
    toml.table("account");
    toml.optional("id", account.id, &TomlText::string);
    toml.boolean("allow_live", account.allow_live);
}

void write_tui(TomlText& toml, const TuiConfig& tui) {
    toml.table("tui");
    toml.unsigned_integer("refresh_ms", tui.refresh_ms);
    toml.optional("debug_log", tui.debug_log, &TomlText::string);
}

void write_hotkey(TomlText& toml, const HotkeyBinding& binding) {
    toml.array_entry("hotkeys");
    toml.string("key", binding.key);
    toml.string("action", binding.action);
    toml.optional("quantity", binding.quantity, &TomlText::number);
    toml.optional("price_offset", binding.price_offset, &TomlText::number);
}

}  // namespace

std::expected<std::string, std::string> write_config_toml(const Config& config) {
    TomlText toml;
    // An empty list must be written, or reading the file back would restore the defaults; it
    // goes first because a top-level key after a table header would belong to that table.
    if (config.hotkeys.empty()) {
        toml.empty_array("hotkeys");
    }
    toml.optional("theme", config.theme, &TomlText::string);
    write_broker(toml, config.broker);
    write_account(toml, config.account);
    write_tui(toml, config.tui);
    for (const HotkeyBinding& binding : config.hotkeys) {
        write_hotkey(toml, binding);
    }
    return std::move(toml).finish();
}

}  // namespace velmora::config
