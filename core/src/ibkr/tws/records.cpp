/*
 * Splits a semicolon-separated hours text into its non-empty entries.
 */
#include "ibkr/tws/records.hpp"

#include <algorithm>

namespace velmora::ibkr::tws {

std::vector<std::string> hours_entries(const std::string& hours_text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= hours_text.size()) {
        // After the last semicolon `find` gives npos, cut here to the size; `start` then becomes
        // size + 1 and ends the loop.
        const std::size_t end = std::min(hours_text.find(';', start), hours_text.size());
        if (end > start) {
            entries.push_back(hours_text.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

}  // namespace velmora::ibkr::tws
