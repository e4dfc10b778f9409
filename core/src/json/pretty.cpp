/*
 * Walks a Value tree recursively and appends its indented text to one string. append_pretty writes
 * a value without indenting its first line, because the caller has already placed the indent or
 * the key before it; level is the depth of the container's own closing bracket.
 */
#include "json/pretty.hpp"

#include "json/writer.hpp"

namespace velmora::json {
namespace {

void append_indent(std::string& out, int level) {
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void append_pretty(std::string& out, const Value& value, int level) {
    if (const Array* array = value.as_array()) {
        // An empty array stays "[]" on one line; the general path would break the line between the
        // brackets.
        if (array->empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < array->size(); ++i) {
            append_indent(out, level + 1);
            append_pretty(out, (*array)[i], level + 1);
            out += i + 1 < array->size() ? ",\n" : "\n";
        }
        append_indent(out, level);
        out += ']';
        return;
    }
    if (const Object* object = value.as_object()) {
        if (object->members.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        // Map iteration gives no index, so the members left are counted down: with two members the
        // first leaves 1 and gets a comma, the second leaves 0 and gets only the line break.
        std::size_t remaining = object->members.size();
        for (const auto& [key, member] : object->members) {
            append_indent(out, level + 1);
            append_string_literal(out, key);
            out += ": ";
            append_pretty(out, member, level + 1);
            out += --remaining > 0 ? ",\n" : "\n";
        }
        append_indent(out, level);
        out += '}';
        return;
    }
    out += to_text(value);  // scalars read the same in both forms
}

}  // namespace

std::string to_pretty_text(const Value& value) {
    std::string out;
    append_pretty(out, value, 0);
    return out;
}

}  // namespace velmora::json
