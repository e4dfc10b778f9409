#include "shell/payload_changes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace velmora::gui::shell {
namespace {

// How many levels below the payload are split into parts of their own.
constexpr int kSplitLevels = 3;

// Reads the structure of a JSON text without building its values: where each part's name and
// value start and end. Every value it hands out is one whole token or one balanced container, so
// a text it reads whole is valid exactly when each value it found is.
class StructureReader {
  public:
    explicit StructureReader(std::string_view text) : text_(text) {}

    bool at_end() {
        skip_space();
        return pos_ == text_.size();
    }

    bool next_is(char wanted) {
        skip_space();
        return pos_ < text_.size() && text_[pos_] == wanted;
    }

    // The value here, split into parts down `levels` more levels.
    std::optional<PayloadPart> part(std::string_view name, int levels) {
        skip_space();
        const std::size_t start = pos_;
        PayloadPart part{.name = name};
        const char first = pos_ < text_.size() ? text_[pos_] : '\0';
        const bool container = first == '{' || first == '[';
        const bool read = container && levels > 0 ? read_parts(part, levels)
                          : container             ? skip_container()
                          : first == '"'          ? skip_string()
                                                  : skip_word();
        if (!read) {
            return std::nullopt;
        }
        part.value = text_.substr(start, pos_ - start);
        return part;
    }

  private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Numbers, true, false and null: one run of the characters they are made of.
    static bool is_word_char(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '+' || c == '-' || c == '.';
    }

    bool take(char wanted) {
        if (!next_is(wanted)) {
            return false;
        }
        ++pos_;
        return true;
    }

    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) {
            ++pos_;
        }
    }

    std::optional<std::string_view> string() {
        skip_space();
        const std::size_t start = pos_;
        if (!skip_string()) {
            return std::nullopt;
        }
        return text_.substr(start, pos_ - start);
    }

    bool read_parts(PayloadPart& part, int levels) {
        part.is_array = text_[pos_++] == '[';
        const char close = part.is_array ? ']' : '}';
        if (take(close)) {
            return true;
        }
        do {
            std::string_view name;
            if (!part.is_array) {
                const auto read_name = string();
                if (!read_name || !take(':')) {
                    return false;
                }
                name = *read_name;
            }
            auto child = this->part(name, levels - 1);
            if (!child) {
                return false;
            }
            part.parts.push_back(std::move(*child));
        } while (take(','));
        return take(close) && (part.is_array || names_unique(part.parts));
    }

    static bool names_unique(const std::vector<PayloadPart>& parts) {
        std::vector<std::string_view> names;
        names.reserve(parts.size());
        for (const PayloadPart& part : parts) {
            names.push_back(part.name);
        }
        std::ranges::sort(names);
        return std::ranges::adjacent_find(names) == names.end();
    }

    bool skip_string() {
        if (pos_ >= text_.size() || text_[pos_] != '"') {
            return false;
        }
        for (++pos_; pos_ < text_.size(); ++pos_) {
            if (text_[pos_] == '\\') {
                ++pos_;
            } else if (text_[pos_] == '"') {
                ++pos_;
                return true;
            }
        }
        return false;
    }

    bool skip_container() {
        std::size_t depth = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                if (!skip_string()) {
                    return false;
                }
                continue;
            }
            ++pos_;
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    bool skip_word() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_word_char(text_[pos_])) {
            ++pos_;
        }
        return pos_ > start;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Writes the change that makes `next` of `held`, part by part.
class ChangeWriter {
  public:
    std::string text(std::uint64_t base, const PayloadPart& held, const PayloadPart& next) {
        write_parts(held, next);
        return fmt::format("[{},[{}],[{}]]", base, layout_, values_);
    }

  private:
    void write(const PayloadPart* held, const PayloadPart& next) {
        if (held != nullptr && held->value == next.value) {
            entry("-1");
        } else if (held != nullptr && !held->parts.empty() && !next.parts.empty() &&
                   held->is_array == next.is_array) {
            write_parts(*held, next);
        } else {
            entry(std::to_string(sent_));
            values_.append(sent_++ == 0 ? "" : ",").append(next.value);
        }
    }

    void write_parts(const PayloadPart& held, const PayloadPart& next) {
        for (std::size_t i = 0; i < next.parts.size(); ++i) {
            const PayloadPart& part = next.parts[i];
            path_.push_back(next.is_array ? std::to_string(i) : std::string(part.name));
            if (next.is_array) {
                write_element(held, i, part);
            } else {
                write(held_member(held, i, part.name), part);
            }
            path_.pop_back();
        }
    }

    // An element is the held one at its index, or one that moved, or new.
    void write_element(const PayloadPart& held, std::size_t index, const PayloadPart& next) {
        const PayloadPart* same_place = index < held.parts.size() ? &held.parts[index] : nullptr;
        if (same_place == nullptr || same_place->value != next.value) {
            if (const auto from = held_index_of(held, next.value)) {
                entry("-2", std::to_string(*from));
                return;
            }
        }
        write(same_place, next);
    }

    static const PayloadPart* held_member(const PayloadPart& held, std::size_t at,
                                          std::string_view name) {
        if (held.is_array) {
            return nullptr;
        }
        if (at < held.parts.size() && held.parts[at].name == name) {
            return &held.parts[at];
        }
        for (const PayloadPart& part : held.parts) {
            if (part.name == name) {
                return &part;
            }
        }
        return nullptr;
    }

    std::optional<std::size_t> held_index_of(const PayloadPart& held, std::string_view value) {
        if (indexed_ != &held) {
            indexed_ = &held;
            index_by_value_.clear();
            for (std::size_t i = held.parts.size(); i-- > 0;) {
                index_by_value_[held.parts[i].value] = i;  // the first of equal ones wins
            }
        }
        const auto found = index_by_value_.find(value);
        return found == index_by_value_.end() ? std::nullopt : std::optional(found->second);
    }

    void entry(std::string_view source, std::string_view from = {}) {
        layout_.append(layout_.empty() ? "[" : ",[").append(source);
        for (const std::string& step : path_) {
            layout_.append(",").append(step);
        }
        if (!from.empty()) {
            layout_.append(",").append(from);
        }
        layout_.append("]");
    }

    std::string layout_;
    std::string values_;
    std::size_t sent_ = 0;
    std::vector<std::string> path_;
    const PayloadPart* indexed_ = nullptr;
    std::unordered_map<std::string_view, std::size_t> index_by_value_;
};

}  // namespace

std::optional<PayloadPart> payload_parts(std::string_view payload) {
    StructureReader reader(payload);
    if (!reader.next_is('{')) {
        return std::nullopt;
    }
    auto parts = reader.part({}, kSplitLevels);
    if (!parts || !reader.at_end()) {
        return std::nullopt;
    }
    return parts;
}

PageText PayloadChanges::prepare(const std::string& name, std::string payload,
                                 std::uint64_t ticket) {
    if (sent_) {
        // Unanswered: whether the page holds that one or the one before cannot be told.
        held_.erase(sent_->name);
        sent_.reset();
    }
    auto text = std::make_unique<const std::string>(std::move(payload));
    auto parts = payload_parts(*text);
    if (!parts) {
        held_.erase(name);
        return {*text, false};
    }
    std::optional<std::string> change;
    if (const auto held = held_.find(name); held != held_.end()) {
        change = ChangeWriter().text(held->second.ticket, held->second.parts, *parts);
    }
    // Where nearly everything changed, the whole text is the shorter and the cheaper to read.
    PageText page_text = change && change->size() < text->size()
                             ? PageText{std::move(*change), true}
                             : PageText{*text, false};
    sent_ = Sent{name, Held{ticket, std::move(text), std::move(*parts)}};
    return page_text;
}

void PayloadChanges::answered(std::uint64_t ticket, bool taken) {
    if (!sent_ || sent_->payload.ticket != ticket) {
        return;
    }
    Sent sent = std::move(*sent_);
    sent_.reset();
    if (taken) {
        held_.insert_or_assign(sent.name, std::move(sent.payload));
    } else {
        held_.erase(sent.name);
    }
}

void PayloadChanges::forget() {
    held_.clear();
    sent_.reset();
}

}  // namespace velmora::gui::shell
