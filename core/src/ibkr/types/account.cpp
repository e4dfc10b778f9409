/*
 * Builds an Account from the code alone, with no lookup; an empty code passes through and counts
 * as not paper.
 */
#include "ibkr/types/account.hpp"

#include <string>

namespace velmora::ibkr::types {

Account account_from_ibkr(std::string_view account_code) {
    Account account;
    account.id = std::string(account_code);
    account.account_code = std::string(account_code);
    account.paper_money = account_code.starts_with("DU");
    account.currency = "USD";
    return account;
}

}  // namespace velmora::ibkr::types
