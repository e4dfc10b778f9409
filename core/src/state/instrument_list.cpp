#include "state/instrument_list.hpp"

#include <algorithm>

namespace velmora::state {

InstrumentList::InstrumentList(std::vector<Instrument> instruments)
    : list_(std::move(instruments)) {
    index_all();
}

InstrumentList& InstrumentList::operator=(std::vector<Instrument> instruments) {
    return *this = InstrumentList(std::move(instruments));
}

void InstrumentList::merge(std::vector<Instrument> arriving) {
    // First where every arriving instrument goes, so the list grows at most once.
    std::vector<std::size_t> targets;
    targets.reserve(arriving.size());
    std::size_t merged_size = list_.size();
    for (const Instrument& instrument : arriving) {
        const std::size_t place = symbols_.place_of(instrument.symbol, merged_size);
        merged_size += place == merged_size ? 1 : 0;
        targets.push_back(place);
    }

    if (list_.empty()) {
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
        list_ = std::move(arriving);
        for (std::size_t place = 0; place < list_.size(); ++place) {
            ids_.add(list_[place].id, place);
        }
        return;
    }
    if (merged_size > list_.capacity()) {
        // Grown geometrically all the same, so that one instrument at a time stays cheap.
        list_.reserve(std::max(merged_size, 2 * list_.capacity()));
    }
    for (std::size_t i = 0; i < arriving.size(); ++i) {
        put(targets[i], std::move(arriving[i]));
    }
}

const Instrument* InstrumentList::find_by_id(std::string_view id) const {
    const std::optional<std::size_t> place = ids_.first_place_of(id);
    return place ? &list_[*place] : nullptr;
}

void InstrumentList::index_all() {
    symbols_ = {};
    ids_ = {};
    for (std::size_t place = 0; place < list_.size(); ++place) {
        (void)symbols_.place_of(list_[place].symbol, place);
        ids_.add(list_[place].id, place);
    }
}

void InstrumentList::put(std::size_t place, Instrument instrument) {
    if (place == list_.size()) {
        ids_.add(instrument.id, place);
        list_.push_back(std::move(instrument));
        return;
    }
    Instrument& known = list_[place];
    if (known.id != instrument.id) {  // a list sent again mostly keeps every id
        ids_.remove(known.id, place);
        ids_.add(instrument.id, place);
    }
    known = std::move(instrument);
}

std::size_t InstrumentList::SymbolPlaces::place_of(const std::optional<std::string>& symbol,
                                                   std::size_t next) {
    if (!symbol) {
        if (!symbol_less_) {
            symbol_less_ = next;
        }
        return *symbol_less_;
    }
    return places_.try_emplace(*symbol, next).first->second;
}

void InstrumentList::IdPlaces::add(const std::optional<std::string>& id, std::size_t place) {
    if (id) {
        entries_.emplace(*id, place);
    }
}

void InstrumentList::IdPlaces::remove(const std::optional<std::string>& id, std::size_t place) {
    if (id) {
        const auto found = entries_.find(std::pair<std::string_view, std::size_t>(*id, place));
        if (found != entries_.end()) {
            entries_.erase(found);
        }
    }
}

std::optional<std::size_t> InstrumentList::IdPlaces::first_place_of(std::string_view id) const {
    const auto found = entries_.lower_bound(std::pair<std::string_view, std::size_t>(id, 0));
    if (found == entries_.end() || found->first != id) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace velmora::state
