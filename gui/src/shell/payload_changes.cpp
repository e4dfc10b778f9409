#include "shell/payload_changes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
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

// The part whose members or elements stand for `part`'s: a section's own split parts.
const PayloadPart& split_of(const PayloadPart& part) {
    return part.section && part.section->parts ? *part.section->parts : part;
}

// Whether the page's held part is, as text, the next one: the very section, or the same text.
// A container without a text of its own is never the same as a whole; its parts may be.
bool same_part(const PayloadPart& held, const PayloadPart& next) {
    if (held.section && held.section == next.section) {
        return true;
    }
    if (held.identity != 0 && held.identity == next.identity) {
        return true;
    }
    return !next.value.empty() && held.value == next.value;
}

// Writes the change that makes `next` of `held`, part by part.
class ChangeWriter {
  public:
    std::string text(std::uint64_t base, const PayloadPart& held, const PayloadPart& next) {
        write_parts(held, next);
        return fmt::format("[{},[{}],[{}]]", base, layout_, values_);
    }

  private:
    // Elements of one array that stay together: `count` held ones from index `from` on.
    struct Run {
        std::size_t at = 0;  // where the first of them goes in the new array
        std::size_t from = 0;
        std::size_t count = 0;
    };

    void write(const PayloadPart* held, const PayloadPart& next) {
        if (held != nullptr && same_part(*held, next)) {
            entry("-1");
            return;
        }
        const PayloadPart& next_split = split_of(next);
        if (held != nullptr) {
            const PayloadPart& held_split = split_of(*held);
            if (!held_split.parts.empty() && !next_split.parts.empty() &&
                held_split.is_array == next_split.is_array) {
                write_parts(held_split, next_split);
                return;
            }
        }
        if (next.value.empty()) {
            write_parts(kNothingHeld, next_split);  // made of its parts alone
            return;
        }
        entry(std::to_string(sent_));
        values_.append(sent_++ == 0 ? "" : ",").append(next.value);
    }

    void write_parts(const PayloadPart& held, const PayloadPart& next) {
        if (next.is_array) {
            write_elements(held, next);
            return;
        }
        for (std::size_t i = 0; i < next.parts.size(); ++i) {
            const PayloadPart& part = next.parts[i];
            path_.emplace_back(part.name);
            write(held_member(held, i, part.name), part);
            path_.pop_back();
        }
    }

    // An element is a held one (at its index, or one that moved), or new; held ones that follow
    // each other in both arrays go as one run.
    void write_elements(const PayloadPart& held, const PayloadPart& next) {
        const std::vector<bool> in_place = elements_in_place(held, next);
        std::optional<Run> run;
        for (std::size_t i = 0; i < next.parts.size(); ++i) {
            const PayloadPart& part = next.parts[i];
            const auto from = i < in_place.size() && in_place[i]
                                  ? std::optional(i)
                                  : held_index_of(held, in_place, part.value);
            if (from) {
                if (run && run->from + run->count == *from) {
                    ++run->count;
                    continue;
                }
                write_run(run);
                run = Run{i, *from, 1};
                continue;
            }
            write_run(run);
            run.reset();
            path_.push_back(std::to_string(i));
            write(i < held.parts.size() ? &held.parts[i] : nullptr, part);
            path_.pop_back();
        }
        write_run(run);
    }

    // Whether each held element is the same as the new array's element at its index.
    static std::vector<bool> elements_in_place(const PayloadPart& held, const PayloadPart& next) {
        std::vector<bool> in_place(std::min(held.parts.size(), next.parts.size()));
        for (std::size_t i = 0; i < in_place.size(); ++i) {
            in_place[i] = same_part(held.parts[i], next.parts[i]);
        }
        return in_place;
    }

    void write_run(const std::optional<Run>& run) {
        if (!run) {
            return;
        }
        if (run->count > 1) {
            entry("-3", {run->from, run->count});
        } else if (run->from == run->at) {
            path_.push_back(std::to_string(run->at));
            entry("-1");
            path_.pop_back();
        } else {
            path_.push_back(std::to_string(run->at));
            entry("-2", {run->from});
            path_.pop_back();
        }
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

    // The index of a held element whose text is `value`, among those not in place: one in place
    // goes as itself, and a new element equal to it (a list that holds one text twice) then goes
    // as its own text, so a long list where a few elements changed hashes only those.
    std::optional<std::size_t> held_index_of(const PayloadPart& held,
                                             const std::vector<bool>& in_place,
                                             std::string_view value) {
        if (value.empty()) {
            return std::nullopt;
        }
        if (indexed_ != &held) {
            indexed_ = &held;
            index_by_value_.clear();
            for (std::size_t i = held.parts.size(); i-- > 0;) {
                if (i >= in_place.size() || !in_place[i]) {
                    index_by_value_[held.parts[i].value] = i;  // the first of equal ones wins
                }
            }
        }
        const auto found = index_by_value_.find(value);
        return found == index_by_value_.end() ? std::nullopt : std::optional(found->second);
    }

    void entry(std::string_view source, std::initializer_list<std::size_t> after_path = {}) {
        layout_.append(layout_.empty() ? "[" : ",[").append(source);
        for (const std::string& step : path_) {
            layout_.append(",").append(step);
        }
        for (const std::size_t number : after_path) {
            layout_.append(",").append(std::to_string(number));
        }
        layout_.append("]");
    }

    static inline const PayloadPart kNothingHeld{};

    std::string layout_;
    std::string values_;
    std::size_t sent_ = 0;
    std::vector<std::string> path_;
    const PayloadPart* indexed_ = nullptr;
    std::unordered_map<std::string_view, std::size_t> index_by_value_;
};

// Where a section stands in the whole payload: under the payload's one member, so its value is
// split the levels that are left below it.
constexpr int kSectionDepth = 2;

std::optional<PayloadPart> section_parts(std::string_view name, std::string_view value) {
    StructureReader reader(value);
    auto parts = reader.part(name, kSplitLevels - kSectionDepth);
    if (!parts || !reader.at_end()) {
        return std::nullopt;
    }
    return parts;
}

bool names_unique(const ComposedPayload& payload) {
    std::vector<std::string_view> names;
    for (const auto& section : payload.sections) {
        names.emplace_back(section->name);
    }
    std::ranges::sort(names);
    return std::ranges::adjacent_find(names) == names.end();
}

// The parts of a composed payload: its one member, a container without a text of its own whose
// parts stand for the sections.
PayloadPart composed_parts(std::string_view outer_name,
                           const std::vector<std::shared_ptr<const PayloadSection>>& sections) {
    PayloadPart outer{.name = outer_name};
    for (const auto& section : sections) {
        outer.parts.push_back(
            PayloadPart{.name = section->name, .value = section->value, .section = section});
    }
    PayloadPart root;
    root.parts.push_back(std::move(outer));
    return root;
}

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

PayloadSection::PayloadSection(std::string name_json, std::string value_json)
    : name(std::move(name_json)), value(std::move(value_json)), parts(section_parts(name, value)) {}

namespace {

std::string array_text(std::span<const std::string_view> elements) {
    std::size_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
    for (const std::string_view element : elements) {
        size += element.size();
    }
    std::string text;
    text.reserve(size);
    text.append("[");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text.append(i == 0 ? "" : ",").append(elements[i]);
    }
    text.append("]");
    return text;
}

// The parts of `value`, the text array_text() made of `elements`.
PayloadPart array_parts(std::string_view name, std::string_view value,
                        std::span<const std::string_view> elements,
                        std::span<const std::uint64_t> identities) {
    PayloadPart array{.name = name, .value = value, .is_array = true};
    array.parts.reserve(elements.size());
    std::size_t at = 1;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        array.parts.push_back(PayloadPart{.value = value.substr(at, elements[i].size()),
                                          .identity = i < identities.size() ? identities[i] : 0});
        at += elements[i].size() + 1;
    }
    return array;
}

}  // namespace

std::uint64_t new_element_identity() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::shared_ptr<const PayloadSection> PayloadSection::of_elements(
    std::string name_json, std::span<const std::string_view> elements,
    std::span<const std::uint64_t> identities) {
    return std::shared_ptr<const PayloadSection>(
        new PayloadSection(std::move(name_json), elements, identities));
}

std::shared_ptr<const PayloadSection> PayloadSection::of_elements(
    std::string name_json, std::span<const std::string> elements,
    std::span<const std::uint64_t> identities) {
    const std::vector<std::string_view> views(elements.begin(), elements.end());
    return of_elements(std::move(name_json), views, identities);
}

PayloadSection::PayloadSection(std::string name_json, std::span<const std::string_view> elements,
                               std::span<const std::uint64_t> identities)
    : name(std::move(name_json)),
      value(array_text(elements)),
      parts(array_parts(name, value, elements, identities)) {}

std::size_t ComposedPayload::text_size() const {
    std::size_t size = outer.size() + 5;  // {outer:{...}}
    for (const auto& section : sections) {
        size += section->name.size() + 1 + section->value.size() + 1;
    }
    return size - (sections.empty() ? 0 : 1);
}

std::string ComposedPayload::text() const {
    std::string text;
    text.reserve(text_size());
    text.append("{").append(outer).append(":{");
    for (std::size_t i = 0; i < sections.size(); ++i) {
        text.append(i == 0 ? "" : ",").append(sections[i]->name).append(":");
        text.append(sections[i]->value);
    }
    text.append("}}");
    return text;
}

PageText PayloadChanges::prepare(const std::string& name, std::string payload,
                                 std::uint64_t ticket) {
    auto text = std::make_unique<const std::string>(std::move(payload));
    auto parts = payload_parts(*text);
    if (!parts) {
        forget_unanswered();
        held_.erase(name);
        return {*text, false};
    }
    const std::size_t size = text->size();
    const std::string& whole = *text;
    return prepare_parts(name, Held{ticket, std::move(text), std::move(*parts)}, size,
                         [&] { return whole; });
}

PageText PayloadChanges::prepare(const std::string& name, ComposedPayload payload,
                                 std::uint64_t ticket) {
    if (payload.sections.empty() || !names_unique(payload)) {
        return prepare(name, payload.text(), ticket);
    }
    // The outer name's text lives with the held parts, which view it.
    auto outer = std::make_unique<const std::string>(payload.outer);
    PayloadPart parts = composed_parts(*outer, payload.sections);
    return prepare_parts(name, Held{ticket, std::move(outer), std::move(parts)},
                         payload.text_size(), [&] { return payload.text(); });
}

template <class Whole>
PageText PayloadChanges::prepare_parts(const std::string& name, Held next, std::size_t whole_size,
                                       Whole&& whole) {
    forget_unanswered();
    std::optional<std::string> change;
    if (const auto held = held_.find(name); held != held_.end()) {
        change = ChangeWriter().text(held->second.ticket, held->second.parts, next.parts);
    }
    // Where nearly everything changed, the whole text is the shorter and the cheaper to read.
    PageText page_text = change && change->size() < whole_size ? PageText{std::move(*change), true}
                                                               : PageText{whole(), false};
    sent_ = Sent{name, std::move(next)};
    return page_text;
}

void PayloadChanges::forget_unanswered() {
    if (sent_) {
        // Unanswered: whether the page holds that one or the one before cannot be told.
        held_.erase(sent_->name);
        sent_.reset();
    }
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
