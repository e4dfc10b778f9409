#include "dxtrade/types/frame_value_ends.hpp"

#include <algorithm>
#include <limits>

namespace velmora::dxtrade::types {
namespace {

constexpr std::uint32_t kOpen = std::numeric_limits<std::uint32_t>::max();

// Where a scan stands in JSON's lexical terms; only brackets outside strings count.
enum class Lex : std::uint8_t { Outside, InString, Escaped };

Lex next_lex(Lex state, char c) {
    switch (state) {
        case Lex::Outside:
            return c == '"' ? Lex::InString : Lex::Outside;
        case Lex::InString:
            return c == '\\' ? Lex::Escaped : (c == '"' ? Lex::Outside : Lex::InString);
        case Lex::Escaped:
            return Lex::InString;
    }
    return state;
}

bool opens(char c) {
    return c == '{' || c == '[';
}

bool closes(char c) {
    return c == '}' || c == ']';
}

bool may_open_part(std::string_view frame, std::size_t i) {
    return opens(frame[i]) && (i == 0 || frame[i - 1] == '|');
}

// The scans that stand in the same lexical state at the same place read the rest of the frame
// alike, so they share one bracket count: a scan ends when the count falls back to the value it
// had just before the scan's opening bracket. There are at most three groups, one per state.
//
// Every scan waits for a count below the group's present one. A scan that starts in the group
// waits for the present count, above all others, so the group's own scans form a stack in
// ascending order; runs of them that start at consecutive counts (a frame of "[|" is one such
// run) are kept as one entry. Scans taken over from a merged group go into a heap.
struct ScanGroup {
    struct Waiting {
        std::int32_t ends_at;  // the count at which this scan's value closes
        std::uint32_t scan;    // index into the starts
        bool operator<(const Waiting& other) const { return ends_at < other.ends_at; }
    };
    // Scans first.scan + k ending at first.ends_at + k, for k below length.
    struct Run {
        Waiting first;
        std::uint32_t length;
        Waiting last() const {
            return {first.ends_at + static_cast<std::int32_t>(length - 1), first.scan + length - 1};
        }
    };

    Lex state = Lex::Outside;
    std::int32_t count = 0;
    std::vector<Run> own;         // ascending on ends_at
    std::vector<Waiting> merged;  // a max-heap on ends_at
    std::size_t waiting = 0;

    bool empty() const { return waiting == 0; }

    void add(std::uint32_t scan) {
        ++waiting;
        if (!own.empty()) {
            const Waiting last = own.back().last();
            if (last.ends_at + 1 == count && last.scan + 1 == scan) {
                ++own.back().length;
                return;
            }
        }
        own.push_back({{count, scan}, 1});
    }

    // Moves every scan of `other`, which has reached the same lexical state, into this group.
    void absorb(ScanGroup& other) {
        const std::int32_t shift = count - other.count;  // keeps each scan's distance to its end
        const auto take = [&](Waiting w) {
            w.ends_at += shift;
            merged.push_back(w);
            std::push_heap(merged.begin(), merged.end());
        };
        for (const Run& run : other.own) {
            for (std::uint32_t k = 0; k < run.length; ++k) {
                take({run.first.ends_at + static_cast<std::int32_t>(k), run.first.scan + k});
            }
        }
        for (const Waiting& w : other.merged) {
            take(w);
        }
        waiting += other.waiting;
        other.own.clear();
        other.merged.clear();
        other.waiting = 0;
    }

    template <class Closed>
    void step(char c, Closed closed) {
        if (state == Lex::Outside) {
            if (opens(c)) {
                ++count;
            } else if (closes(c)) {
                --count;
                close_at(count, closed);
            }
        }
        state = next_lex(state, c);
    }

  private:
    template <class Closed>
    void close_at(std::int32_t level, Closed closed) {
        while (!own.empty() && own.back().last().ends_at == level) {
            closed(own.back().last().scan);
            --waiting;
            if (--own.back().length == 0) {
                own.pop_back();
            }
        }
        while (!merged.empty() && merged.front().ends_at == level) {
            closed(merged.front().scan);
            --waiting;
            std::pop_heap(merged.begin(), merged.end());
            merged.pop_back();
        }
    }
};

// Keeps one group per lexical state: groups that meet in one state merge (the smaller into the
// larger), groups with nothing left to wait for go.
void tidy(std::vector<ScanGroup>& groups) {
    std::erase_if(groups, [](const ScanGroup& g) { return g.empty(); });
    for (std::size_t a = 0; a < groups.size(); ++a) {
        for (std::size_t b = a + 1; b < groups.size(); ++b) {
            if (groups[a].state == groups[b].state) {
                if (groups[a].waiting < groups[b].waiting) {
                    std::swap(groups[a], groups[b]);
                }
                groups[a].absorb(groups[b]);
            }
        }
    }
    std::erase_if(groups, [](const ScanGroup& g) { return g.empty(); });
}

}  // namespace

std::size_t scan_value_end(std::string_view frame, std::size_t start) {
    std::size_t depth = 0;
    Lex state = Lex::Outside;
    for (std::size_t i = start; i < frame.size(); ++i) {
        const char c = frame[i];
        if (state == Lex::Outside) {
            if (opens(c)) {
                ++depth;
            } else if (closes(c) && --depth == 0) {
                return i + 1;
            }
        }
        state = next_lex(state, c);
    }
    return std::string_view::npos;
}

FrameValueEnds::FrameValueEnds(std::string_view frame) : frame_(frame) {
    // Push messages are far below this bound (the WebSocket client caps them); beyond it the
    // 32-bit tables could not hold the places.
    if (frame.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return;
    }
    scanned_ = true;
    // Every place after a "|" may open a part: room for all of them at once, not by doubling.
    const auto bars = static_cast<std::size_t>(std::count(frame.begin(), frame.end(), '|'));
    starts_.reserve(bars + 1);
    ends_.reserve(bars + 1);
    std::vector<ScanGroup> groups;
    const auto closed_here = [this](std::size_t i) {
        return [this, i](std::uint32_t scan) { ends_[scan] = static_cast<std::uint32_t>(i + 1); };
    };
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (may_open_part(frame, i)) {
            auto outside = std::find_if(groups.begin(), groups.end(),
                                        [](const ScanGroup& g) { return g.state == Lex::Outside; });
            if (outside == groups.end()) {
                outside = groups.insert(groups.end(), ScanGroup{});
            }
            outside->add(static_cast<std::uint32_t>(starts_.size()));
            starts_.push_back(static_cast<std::uint32_t>(i));
            ends_.push_back(kOpen);
        }
        if (groups.empty()) {
            continue;
        }
        for (ScanGroup& group : groups) {
            group.step(frame[i], closed_here(i));
        }
        if (groups.size() > 1 || groups.front().empty()) {
            tidy(groups);
        }
    }
}

std::size_t FrameValueEnds::end_of(std::size_t start) const {
    if (scanned_) {
        const auto it = std::lower_bound(starts_.begin(), starts_.end(), start);
        if (it != starts_.end() && *it == start) {
            const std::uint32_t end = ends_[static_cast<std::size_t>(it - starts_.begin())];
            return end == kOpen ? std::string_view::npos : end;
        }
    }
    return scan_value_end(frame_, start);
}

}  // namespace velmora::dxtrade::types
