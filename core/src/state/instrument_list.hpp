// The instruments a session knows, at most one entry per symbol, in the order each symbol first
// came. A platform sends tens of thousands at once, and a position list asks for an instrument by
// id for each of its positions, all under the state lock that an order waits for; so the list
// keeps an index of its symbols and one of its ids from one list to the next, and what a list or a
// lookup costs follows what arrives, not what is known. The list changes only through this class,
// so the indexes cannot fall out of step with it.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "types/records.hpp"

namespace velmora::state {

class InstrumentList {
  public:
    using const_iterator = std::vector<Instrument>::const_iterator;

    InstrumentList() = default;
    // Takes `instruments` as they are, a repeated symbol included: lookups and merges then meet
    // its first entry, as a scan in list order would.
    InstrumentList(std::vector<Instrument> instruments);  // NOLINT(google-explicit-constructor)
    InstrumentList& operator=(std::vector<Instrument> instruments);

    // Each arriving instrument replaces, as a whole, the first known entry with the same symbol
    // (two absent symbols are the same), or else goes to the end; a symbol repeated within
    // `arriving` replaces what the list itself put there. The known entries keep their order.
    void merge(std::vector<Instrument> arriving);

    // The first entry, in list order, whose id is `id`; nullptr when there is none.
    const Instrument* find_by_id(std::string_view id) const;

    const std::vector<Instrument>& list() const { return list_; }
    const_iterator begin() const { return list_.begin(); }
    const_iterator end() const { return list_.end(); }
    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    const Instrument& operator[](std::size_t place) const { return list_[place]; }

    friend bool operator==(const InstrumentList& a, const InstrumentList& b) {
        return a.list_ == b.list_;
    }

  private:
    // Where each symbol's first entry stands; the absent symbol counts as one symbol.
    class SymbolPlaces {
      public:
        // The place of the symbol's first entry; a symbol not seen yet is given `next`.
        std::size_t place_of(const std::optional<std::string>& symbol, std::size_t next);

      private:
        std::unordered_map<std::string, std::size_t> places_;
        std::optional<std::size_t> symbol_less_;
    };

    // Every entry's id with its place, ordered by id and then by place, so that the first entry
    // of an id is found, and an entry that changes its id is moved, with one search each.
    class IdPlaces {
      public:
        void add(const std::optional<std::string>& id, std::size_t place);
        void remove(const std::optional<std::string>& id, std::size_t place);
        std::optional<std::size_t> first_place_of(std::string_view id) const;

      private:
        using Entry = std::pair<std::string, std::size_t>;
        struct Less {
            using is_transparent = void;
            template <class A, class B>
            bool operator()(const A& a, const B& b) const {
                return std::pair<std::string_view, std::size_t>(a.first, a.second) <
                       std::pair<std::string_view, std::size_t>(b.first, b.second);
            }
        };
        std::set<Entry, Less> entries_;
    };

    void index_all();
    // Puts `instrument` at `place`, which is an entry's or the end.
    void put(std::size_t place, Instrument instrument);

    std::vector<Instrument> list_;
    SymbolPlaces symbols_;
    IdPlaces ids_;
};

}  // namespace velmora::state
