/*
 * Turns configuration text into a record in two passes: toml++ parses the whole text into a tree,
 * then overloads of read_node walk the tree and fill the fields. The type of a field picks its
 * overload; a record's overload runs a TableReader, which calls read_node again for the keys it
 * finds, so tables and lists recurse down to the scalar overloads. The key path grows on the way
 * down, as in `hotkeys[1].key`. A failure becomes text where it is found and goes back up
 * unchanged, and the partly filled record is dropped.
 */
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

// A failure names the key and where its value is, never the value itself: the file holds the
// broker login until the start-up moves it into the keyring, and the text goes to standard error
// and into the window.
std::string kind_of(const toml::node& node) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when toml++ gains a node type.
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a float";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date-time";
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

std::string place_of(const toml::node& node, std::string_view key) {
    const toml::source_position& at = node.source().begin;
    return fmt::format("`{}` at line {}, column {}", key, at.line, at.column);
}

std::unexpected<std::string> invalid_type(const toml::node& found, std::string_view key,
                                          std::string_view expected) {
    return std::unexpected(fmt::format("invalid type for {}: expected {}, found {}",
                                       place_of(found, key), expected, kind_of(found)));
}

// For a value of the right type but outside the range of the field. It leaves out the kind, which
// would only repeat what was expected.
std::unexpected<std::string> invalid_value(const toml::node& found, std::string_view key,
                                           std::string_view expected) {
    return std::unexpected(
        fmt::format("invalid value for {}: expected {}", place_of(found, key), expected));
}

// toml++ quotes what it saw at the fault (a character, a number, a whole token), which may be
// part of a value: only its name of the construct is kept, and the one detail that names a key.
std::string syntax_failure(const toml::parse_error& failure) {
    const std::string_view description = failure.description();
    constexpr std::string_view kSeparator = ": ";
    constexpr std::string_view kRedefinition = "cannot redefine existing ";
    // The cut is at the first separator. "A: saw 'x'" is shown as "A", while "A: cannot redefine
    // existing string 'k'" stays whole. Without a separator the search gives npos, and the
    // substring below is the full description.
    const std::size_t detail_at = description.find(kSeparator);
    std::string shown(description.substr(0, detail_at));
    if (detail_at != std::string_view::npos) {
        const std::string_view detail = description.substr(detail_at + kSeparator.size());
        if (detail.starts_with(kRedefinition)) {
            shown = fmt::format("{}: {}", shown, detail);
        }
    }
    const toml::source_position& at = failure.source().begin;
    return fmt::format("{} at line {}, column {}", shown, at.line, at.column);
}

// Declared ahead because template code calls these: for std::string and the number types,
// argument-dependent lookup does not search this namespace, so an overload first declared after
// the templates would not be found. A new field type needs its line here.
Read<void> read_node(const toml::node& node, std::string_view key, std::string& out);
Read<void> read_node(const toml::node& node, std::string_view key, bool& out);
Read<void> read_node(const toml::node& node, std::string_view key, std::int32_t& out);
Read<void> read_node(const toml::node& node, std::string_view key, std::uint64_t& out);
Read<void> read_node(const toml::node& node, std::string_view key, double& out);
Read<void> read_node(const toml::node& node, std::string_view key, BrokerType& out);
Read<void> read_node(const toml::node& node, std::string_view key, BrokerConfig& out);
Read<void> read_node(const toml::node& node, std::string_view key, AccountConfig& out);
Read<void> read_node(const toml::node& node, std::string_view key, TuiConfig& out);
Read<void> read_node(const toml::node& node, std::string_view key, HotkeyBinding& out);
template <class T>
Read<void> read_node(const toml::node& node, std::string_view key, std::optional<T>& out);
template <class T>
Read<void> read_node(const toml::node& node, std::string_view key, std::vector<T>& out);

// Reads the keys of one table into the fields of one record; keys the record does not know are
// left alone. `path` names the table in failures ("broker"; empty for the document). The first
// failure wins and later calls do nothing.
class TableReader {
  public:
    // Keeps one invariant for the other methods: table_ is null only when error_ is set. With
    // `broker = 5` the error is recorded here, and the calls chained after it pass through to
    // finish().
    TableReader(const toml::node& node, std::string_view path, std::string_view record_name)
        : table_(node.as_table()), path_(path) {
        if (table_ == nullptr) {
            error_ = invalid_type(node, path, record_name).error();
        }
    }

    // Missing key: "missing field `key`".
    template <class T>
    TableReader& required(std::string_view key, T& out) {
        // A null node means either a missing key or an earlier failure; the check of error_ in the
        // second branch tells them apart, so that a missing key does not replace the first
        // failure.
        if (const toml::node* node = next(key)) {
            read_into(*node, key, out);
        } else if (!error_) {
            error_ = json::missing_field(key).message;
        }
        return *this;
    }

    // Missing key: none.
    template <class T>
    TableReader& optional(std::string_view key, std::optional<T>& out) {
        // The default of an optional field is whatever the record was built with, so this differs
        // from defaulted() only in accepting nothing but optional fields.
        return defaulted(key, out);
    }

    // Missing key: `out` keeps the default it was built with.
    template <class T>
    TableReader& defaulted(std::string_view key, T& out) {
        if (const toml::node* node = next(key)) {
            read_into(*node, key, out);
        }
        return *this;
    }

    // Copies the error out, since the reader is usually a temporary that ends with the chained
    // expression.
    Read<void> finish() const {
        if (error_) {
            return std::unexpected(*error_);
        }
        return {};
    }

  private:
    const toml::node* next(std::string_view key) const {
        // error_ has to be tested first: when the node was not a table, table_ is null and must
        // not be followed.
        return error_ ? nullptr : table_->get(key);
    }

    template <class T>
    void read_into(const toml::node& node, std::string_view key, T& out) {
        // This string has to outlive the read_node call, as a nested TableReader keeps only a view
        // of it. With path_ "hotkeys[1]" and key "action" it is "hotkeys[1].action"; at the top
        // level it is the bare key.
        const std::string path =
            path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
        if (auto r = read_node(node, path, out); !r) {
            error_ = std::move(r.error());
        }
    }

    const toml::table* table_;
    // A view of the caller's text, so a reader must not be kept longer than the path it was given.
    std::string_view path_;
    std::optional<std::string> error_;
};

Read<void> read_node(const toml::node& node, std::string_view key, std::string& out) {
    const auto* value = node.as_string();
    if (value == nullptr) {
        return invalid_type(node, key, "a string");
    }
    out = value->get();
    return {};
}

Read<void> read_node(const toml::node& node, std::string_view key, bool& out) {
    const auto* value = node.as_boolean();
    if (value == nullptr) {
        return invalid_type(node, key, "a boolean");
    }
    out = value->get();
    return {};
}

Read<void> read_node(const toml::node& node, std::string_view key, std::int32_t& out) {
    const auto* value = node.as_integer();
    if (value == nullptr) {
        return invalid_type(node, key, "i32");
    }
    // toml++ holds integers in 64 bits, so the range is checked before narrowing: 2147483648 is
    // refused here, where the cast alone would turn it into -2147483648.
    const std::int64_t wide = value->get();
    if (wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        return invalid_value(node, key, "i32");
    }
    out = static_cast<std::int32_t>(wide);
    return {};
}

Read<void> read_node(const toml::node& node, std::string_view key, std::uint64_t& out) {
    const auto* value = node.as_integer();
    if (value == nullptr) {
        return invalid_type(node, key, "u64");
    }
    // Only the sign needs a check, since a non-negative 64-bit signed integer fits. Without it, -1
    // would be stored as 18446744073709551615.
    if (value->get() < 0) {
        return invalid_value(node, key, "u64");
    }
    out = static_cast<std::uint64_t>(value->get());
    return {};
}

// The one widening of the file's rules: an integer is accepted where a number is expected.
Read<void> read_node(const toml::node& node, std::string_view key, double& out) {
    // The reverse is not accepted: 5.0 for an integer field is a type failure. An integer beyond
    // 2^53 may be rounded, so 9007199254740993 becomes 9007199254740992. The values nan and inf
    // pass through.
    if (const auto* value = node.as_floating_point()) {
        out = value->get();
        return {};
    }
    if (const auto* value = node.as_integer()) {
        out = static_cast<double>(value->get());
        return {};
    }
    return invalid_type(node, key, "f64");
}

Read<void> read_node(const toml::node& node, std::string_view key, BrokerType& out) {
    std::string text;
    if (auto r = read_node(node, key, text); !r) {
        return r;
    }
    const std::optional<BrokerType> type = broker_type_from_text(text);
    // The failure lists the accepted texts but does not repeat the one found, in keeping with the
    // rule that values stay out of messages.
    if (!type) {
        return std::unexpected(
            fmt::format("unknown variant for {}, expected `{}` or `{}`", place_of(node, key),
                        broker_type_text(BrokerType::DxTrade), broker_type_text(BrokerType::Ibkr)));
    }
    out = *type;
    return {};
}

template <class T>
Read<void> read_node(const toml::node& node, std::string_view key, std::optional<T>& out) {
    // Read into a local first, so `out` is untouched on failure. TOML has no null, so a key that
    // is present either fills the optional or fails.
    T inner{};
    if (auto r = read_node(node, key, inner); !r) {
        return r;
    }
    out = std::move(inner);
    return {};
}

template <class T>
Read<void> read_node(const toml::node& node, std::string_view key, std::vector<T>& out) {
    const toml::array* array = node.as_array();
    if (array == nullptr) {
        return invalid_type(node, key, "a sequence");
    }
    // Collected aside and moved in at the end: the file's list replaces the default list as a
    // whole, never adding to it, and `hotkeys = []` gives an empty list. A bad element leaves
    // `out` as it was.
    std::vector<T> items;
    items.reserve(array->size());
    for (const toml::node& element : *array) {
        T item{};
        // The elements before this one have been pushed, so the size is the index of this one,
        // counted from zero: the second binding is `hotkeys[1]`.
        const std::string element_key = fmt::format("{}[{}]", key, items.size());
        if (auto r = read_node(element, element_key, item); !r) {
            return r;
        }
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

// Once the table is present, base_url is the one key it must have. Calls run in the order written,
// so with several faults the earliest in this chain is reported, not the earliest in the file.
Read<void> read_node(const toml::node& node, std::string_view key, BrokerConfig& out) {
    return TableReader(node, key, "struct BrokerConfig")
        .defaulted("broker_type", out.broker_type)
        .required("base_url", out.base_url)
        .optional("gateway_address", out.gateway_address)
        .optional("client_id", out.client_id)
        .optional("username", out.username)
        .optional("password", out.password)
        .finish();
}

Read<void> read_node(const toml::node& node, std::string_view key, AccountConfig& out) {
    return TableReader(node, key, "struct AccountConfig")
        .optional("id", out.id)
        .defaulted("allow_live", out.allow_live)
        .finish();
}

Read<void> read_node(const toml::node& node, std::string_view key, TuiConfig& out) {
    return TableReader(node, key, "struct TuiConfig")
        .defaulted("refresh_ms", out.refresh_ms)
        .optional("debug_log", out.debug_log)
        .finish();
}

Read<void> read_node(const toml::node& node, std::string_view key, HotkeyBinding& out) {
    return TableReader(node, key, "struct HotkeyBinding")
        .required("key", out.key)
        .required("action", out.action)
        .optional("quantity", out.quantity)
        .optional("price_offset", out.price_offset)
        .finish();
}

// The root is a table already, so the type check in the constructor cannot fail here. The empty
// path keeps top-level keys free of a leading dot.
Read<void> read_document(const toml::table& document, Config& out) {
    return TableReader(document, "", "struct Config")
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
        return std::unexpected(syntax_failure(failure));
    }
    // Starts from the record's defaults, which stay in place for absent keys that are not
    // required.
    Config config;
    if (auto r = read_document(document, config); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return config;
}

}  // namespace velmora::config
