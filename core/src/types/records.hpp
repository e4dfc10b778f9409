// All broker-neutral records, for code that uses several of them.
#pragma once

#include "types/account.hpp"
#include "types/instrument.hpp"
#include "types/order.hpp"
#include "types/position.hpp"
#include "types/price_quote.hpp"
#include "types/short_locate.hpp"
