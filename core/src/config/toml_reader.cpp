#include "config/toml_reader.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "json/reader.hpp"

namespace velmora::config {
namespace {

template <class T>
using Read = std::expected<T, std::string>;

// Scalars are described the way the JSON reader describes them ("integer `5`"), so that both
// readers word their complaints alike.
std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return json::describe(json::Value(node.as_string()->get()));
        case toml::node_type::integer:
            return json::describe(json::Value(node.as_integer()->get()));
        case toml::node_type::floating_point:
            return json::describe(json::Value(node.as_floating_point()->get()));
        case toml::node_type::boolean:
            return json::describe(json::Value(node.as_boolean()->get()));
        case toml::node_type::array:
            return "sequence";
        case toml::node_type::table:
            return "map";
        case toml::node_type::date:
            return "date";
        case toml::node_type::time:
            return "time";
        case toml::node_type::date_time:
            return "date-time";
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

std::unexpected<std::string> invalid_type(const toml::node& found, std::string_view expected) {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

std::unexpected<std::string> invalid_value(const toml::node& found, std::string_view expected) {
    return std::unexpected(
        fmt::format("invalid value: {}, expected {}", describe(found), expected));
}

Read<void> read_node(const toml::node& node, std::string& out);
Read<void> read_node(const toml::node& node, bool& out);
Read<void> read_node(const toml::node& node, std::int32_t& out);
Read<void> read_node(const toml::node& node, std::uint64_t& out);
Read<void> read_node(const toml::node& node, double& out);
Read<void> read_node(const toml::node& node, BrokerType& out);
Read<void> read_node(const toml::node& node, BrokerConfig& out);
Read<void> read_node(const toml::node& node, AccountConfig& out);
Read<void> read_node(const toml::node& node, TuiConfig& out);
Read<void> read_node(const toml::node& node, HotkeyBinding& out);
template <class T>
Read<void> read_node(const toml::node& node, std::optional<T>& out);
template <class T>
Read<void> read_node(const toml::node& node, std::vector<T>& out);

// Reads the keys of one table into the fields of one record; keys the record does not know are
// left alone. The first failure wins and later calls do nothing.
class TableReader {
  public:
    TableReader(const toml::node& node, std::string_view record_name) : table_(node.as_table()) {
        if (table_ == nullptr) {
            error_ = invalid_type(node, record_name).error();
        }
    }

    // Missing key: "missing field `key`".
    template <class T>
    TableReader& required(std::string_view key, T& out) {
        if (const toml::node* node = next(key)) {
            read_into(*node, out);
        } else if (!error_) {
            error_ = json::missing_field(key).message;
        }
        return *this;
    }

    // Missing key: none.
    template <class T>
    TableReader& optional(std::string_view key, std::optional<T>& out) {
        return defaulted(key, out);
    }

    // Missing key: `out` keeps the default it was built with.
    template <class T>
    TableReader& defaulted(std::string_view key, T& out) {
        if (const toml::node* node = next(key)) {
            read_into(*node, out);
        }
        return *this;
    }

    Read<void> finish() const {
        if (error_) {
            return std::unexpected(*error_);
        }
        return {};
    }

  private:
    const toml::node* next(std::string_view key) const {
        return error_ ? nullptr : table_->get(key);
    }

    template <class T>
    void read_into(const toml::node& node, T& out) {
        if (auto r = read_node(node, out); !r) {
            error_ = std::move(r.error());
        }
    }

    const toml::table* table_;
    std::optional<std::string> error_;
};

Read<void> read_node(const toml::node& node, std::string& out) {
    const auto* value = node.as_string();
    if (value == nullptr) {
        return invalid_type(node, "a string");
    }
    out = value->get();
    return {};
}

Read<void> read_node(const toml::node& node, bool& out) {
    const auto* value = node.as_boolean();
    if (value == nullptr) {
        return invalid_type(node, "a boolean");
    }
    out = value->get();
    return {};
}

Read<void> read_node(const toml::node& node, std::int32_t& out) {
    const auto* value = node.as_integer();
    if (value == nullptr) {
        return invalid_type(node, "i32");
    }
    const std::int64_t wide = value->get();
    if (wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        return invalid_value(node, "i32");
    }
    out = static_cast<std::int32_t>(wide);
    return {};
}

Read<void> read_node(const toml::node& node, std::uint64_t& out) {
    const auto* value = node.as_integer();
    if (value == nullptr) {
        return invalid_type(node, "u64");
    }
    if (value->get() < 0) {
        return invalid_value(node, "u64");
    }
    out = static_cast<std::uint64_t>(value->get());
    return {};
}

// The one widening of the file's rules: an integer is accepted where a number is expected.
Read<void> read_node(const toml::node& node, double& out) {
    if (const auto* value = node.as_floating_point()) {
        out = value->get();
        return {};
    }
    if (const auto* value = node.as_integer()) {
        out = static_cast<double>(value->get());
        return {};
    }
    return invalid_type(node, "f64");
}

Read<void> read_node(const toml::node& node, BrokerType& out) {
    std::string text;
    if (auto r = read_node(node, text); !r) {
        return r;
    }
    const std::optional<BrokerType> type = broker_type_from_text(text);
    if (!type) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected `{}` or `{}`", text,
                                           broker_type_text(BrokerType::DxTrade),
                                           broker_type_text(BrokerType::Ibkr)));
    }
    out = *type;
    return {};
}

template <class T>
Read<void> read_node(const toml::node& node, std::optional<T>& out) {
    T inner{};
    if (auto r = read_node(node, inner); !r) {
        return r;
    }
    out = std::move(inner);
    return {};
}

template <class T>
Read<void> read_node(const toml::node& node, std::vector<T>& out) {
    const toml::array* array = node.as_array();
    if (array == nullptr) {
        return invalid_type(node, "a sequence");
    }
    std::vector<T> items;
    items.reserve(array->size());
    for (const toml::node& element : *array) {
        T item{};
        if (auto r = read_node(element, item); !r) {
            return r;
        }
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

Read<void> read_node(const toml::node& node, BrokerConfig& out) {
    return TableReader(node, "struct BrokerConfig")
        .defaulted("broker_type", out.broker_type)
        .required("base_url", out.base_url)
        .optional("gateway_address", out.gateway_address)
        .optional("client_id", out.client_id)
        .optional("username", out.username)
        .optional("password", out.password)
        .finish();
}

Read<void> read_node(const toml::node& node, AccountConfig& out) {
    return TableReader(node, "struct AccountConfig")
        .optional("id", out.id)
        .defaulted("allow_live", out.allow_live)
        .finish();
}

Read<void> read_node(const toml::node& node, TuiConfig& out) {
    return TableReader(node, "struct TuiConfig")
        .defaulted("refresh_ms", out.refresh_ms)
        .optional("debug_log", out.debug_log)
        .finish();
}

Read<void> read_node(const toml::node& node, HotkeyBinding& out) {
    return TableReader(node, "struct HotkeyBinding")
        .required("key", out.key)
        .required("action", out.action)
        .optional("quantity", out.quantity)
        .optional("price_offset", out.price_offset)
        .finish();
}

Read<void> read_document(const toml::table& document, Config& out) {
    return TableReader(document, "struct Config")
        .required("broker", out.broker)
        .defaulted("account", out.account)
        .defaulted("tui", out.tui)
        .defaulted("hotkeys", out.hotkeys)
        .optional("theme", out.theme)
        .finish();
}

}  // namespace

std::expected<Config, std::string> read_config_toml(std::string_view text) {
    toml::table document;
    try {
        document = toml::parse(text);
    } catch (const toml::parse_error& failure) {
        // A repeated key is one of these: toml++ refuses to redefine a key or a table.
        const toml::source_position& at = failure.source().begin;
        return std::unexpected(
            fmt::format("{} at line {}, column {}", failure.description(), at.line, at.column));
    }
    Config config;
    if (auto r = read_document(document, config); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return config;
}

}  // namespace velmora::config
