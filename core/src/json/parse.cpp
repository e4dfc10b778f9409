/*
 * Drives nlohmann's SAX parser and assembles the Value tree from its events. Containers wait on a
 * stack while they are open; each finished value is handed to add, which puts it into the
 * container on top or makes it the root. The first failure is kept in error_ and stops the parser,
 * and result turns either the error or the root into the answer.
 */
#include "json/parse.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velmora::json {
namespace {

// Builds our Value from nlohmann's SAX events, keeping integers exact and recording repeated keys.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return add(Value(nullptr)); }
    bool boolean(bool b) override { return add(Value(b)); }
    // nlohmann reports negative integers here and the others through number_unsigned, so neither
    // passes through a double.
    bool number_integer(number_integer_t i) override { return add(Value(std::int64_t{i})); }
    bool number_unsigned(number_unsigned_t u) override { return add(Value(std::uint64_t{u})); }
    bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Value(Object{})); }
    bool key(string_t& k) override {
        // The key waits in the slot of its own object until the value is complete; a nested object
        // has a slot of its own and cannot overwrite it.
        pending_keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        return fail(strip_prefix(ex.what()));
    }

    JsonResult<Value> result() && {
        if (error_) {
            return std::unexpected(JsonError{*error_});
        }
        return std::move(root_);
    }

  private:
    bool open(Value container) {
        // With kMaxDepth at 128, the container that would be the 129th open at once is refused
        // before it is pushed.
        if (static_cast<int>(stack_.size()) >= kMaxDepth) {
            return fail("recursion limit exceeded");
        }
        // stack_ and pending_keys_ grow and shrink together; an array gets a slot too, which stays
        // unused, so that back() of both belongs to the same container.
        stack_.push_back(std::move(container));
        pending_keys_.emplace_back();
        return true;
    }

    bool close() {
        // The container is taken off the stack before add runs, so that add sees its parent on
        // top, or an empty stack when this was the root.
        Value done = std::move(stack_.back());
        stack_.pop_back();
        pending_keys_.pop_back();
        return add(std::move(done));
    }

    bool add(Value value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Value& parent = stack_.back();
        if (Array* array = parent.as_array()) {
            array->push_back(std::move(value));
            return true;
        }
        // Only open pushes onto the stack, and only arrays and objects, so what is not an array
        // must be an object here.
        Object& object = *parent.as_object();
        // The last value of a repeated key wins, and the key is noted for readers that refuse
        // duplicates. It is read from it->first because the pending key may have been moved away.
        auto [it, inserted] =
            object.members.insert_or_assign(std::move(pending_keys_.back()), std::move(value));
        if (!inserted) {
            object.repeated_keys.insert(it->first);
        }
        return true;
    }

    bool fail(std::string message) {
        if (!error_) {
            error_ = std::move(message);
        }
        // Returning false makes nlohmann stop parsing.
        return false;
    }

    // nlohmann's texts begin with "[json.exception.parse_error.101] "; the rest is the message.
    static std::string strip_prefix(std::string_view what) {
        if (what.starts_with("[json.exception.")) {
            if (auto end = what.find("] "); end != std::string_view::npos) {
                what.remove_prefix(end + 2);
            }
        }
        return std::string(what);
    }

    Value root_;
    std::vector<Value> stack_;
    std::vector<std::string> pending_keys_;
    std::optional<std::string> error_;
};

}  // namespace

JsonResult<Value> parse(std::string_view text) {
    TreeBuilder builder;
    try {
        // The returned bool can be ignored: a handler that returns false has set error_ first, and
        // result checks that.
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                  nlohmann::json::input_format_t::json, /*strict=*/true);
    } catch (const std::exception& ex) {
        return std::unexpected(JsonError{ex.what()});
    }
    return std::move(builder).result();
}

}  // namespace velmora::json
