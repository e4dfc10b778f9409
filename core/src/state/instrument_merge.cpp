#include "state/instrument_merge.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmora::state {
namespace {

// Where each symbol stands in the merged list. Built afresh for each list, so nothing can fall
// out of step with the state between events.
class SymbolPlaces {
  public:
    SymbolPlaces(const std::vector<Instrument>& known, std::size_t arriving) {
        places_.reserve(known.size() + arriving);
        for (std::size_t place = 0; place < known.size(); ++place) {
            (void)place_of(known[place].symbol, place);
        }
    }

    // The place of the symbol's first entry, as a scan in list order would find it; a symbol not
    // seen yet is given `next`.
    std::size_t place_of(const std::optional<std::string>& symbol, std::size_t next) {
        if (!symbol) {
            if (!symbol_less_) {
                symbol_less_ = next;
            }
            return *symbol_less_;
        }
        return places_.try_emplace(*symbol, next).first->second;
    }

  private:
    std::unordered_map<std::string, std::size_t> places_;
    std::optional<std::size_t> symbol_less_;
};

}  // namespace

void merge_instruments(std::vector<Instrument>& known, std::vector<Instrument> arriving) {
    // First where every arriving instrument goes, so the list grows at most once.
    SymbolPlaces places(known, arriving.size());
    std::vector<std::size_t> targets;
    targets.reserve(arriving.size());
    std::size_t merged_size = known.size();
    for (const Instrument& instrument : arriving) {
        const std::size_t place = places.place_of(instrument.symbol, merged_size);
        merged_size += place == merged_size ? 1 : 0;
        targets.push_back(place);
    }

    if (known.empty()) {
        // The first list of a session becomes the known list in its own memory: a list of tens
        // of thousands is tens of megabytes, and fresh memory costs a page fault per page. Every
        // target lies at or before its instrument, so moving them in order overwrites only what
        // was already moved or is replaced.
        for (std::size_t i = 0; i < arriving.size(); ++i) {
            if (targets[i] != i) {
                arriving[targets[i]] = std::move(arriving[i]);
            }
        }
        arriving.erase(arriving.begin() + static_cast<std::ptrdiff_t>(merged_size), arriving.end());
        known = std::move(arriving);
        return;
    }
    if (merged_size > known.capacity()) {
        // Grown geometrically all the same, so that one instrument at a time stays cheap.
        known.reserve(std::max(merged_size, 2 * known.capacity()));
    }
    for (std::size_t i = 0; i < arriving.size(); ++i) {
        if (targets[i] < known.size()) {
            known[targets[i]] = std::move(arriving[i]);
        } else {
            known.push_back(std::move(arriving[i]));
        }
    }
}

}  // namespace velmora::state
