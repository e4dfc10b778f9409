// The Account record of a TWS account code. Pure; any thread.
#pragma once

#include <string_view>

#include "types/account.hpp"

namespace velmora::ibkr::types {

// An Account with the code as id and account code, the currency "USD" and paper_money true
// exactly for the codes of paper accounts, which begin with "DU" (case-sensitive).
Account account_from_ibkr(std::string_view account_code);

}  // namespace velmora::ibkr::types
