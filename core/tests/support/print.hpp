// Readable test failure output for the values of our network layers.
#pragma once

#include <ostream>

#include "net/header.hpp"

namespace velmora::net {

inline void PrintTo(const Header& header, std::ostream* out) {
    *out << header.name << ": " << header.value;
}

}  // namespace velmora::net
