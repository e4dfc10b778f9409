#include "types/short_locate.hpp"

#include "types/debug_form.hpp"

namespace velmora {

using json::write_field;

std::string_view short_locate_status_text(ShortLocateStatus status) {
    switch (status) {
        case ShortLocateStatus::Pending:
            return "PENDING";
        case ShortLocateStatus::Quoted:
            return "QUOTED";
        case ShortLocateStatus::Accepted:
            return "ACCEPTED";
        case ShortLocateStatus::Declined:
            return "DECLINED";
        case ShortLocateStatus::Expired:
            return "EXPIRED";
        case ShortLocateStatus::Failed:
            return "FAILED";
    }
    return "FAILED";
}

std::string_view short_locate_status_name(ShortLocateStatus status) {
    switch (status) {
        case ShortLocateStatus::Pending:
            return "Pending";
        case ShortLocateStatus::Quoted:
            return "Quoted";
        case ShortLocateStatus::Accepted:
            return "Accepted";
        case ShortLocateStatus::Declined:
            return "Declined";
        case ShortLocateStatus::Expired:
            return "Expired";
        case ShortLocateStatus::Failed:
            return "Failed";
    }
    return "Failed";
}

void write_json(json::Writer& w, ShortLocateStatus status) {
    w.string(short_locate_status_text(status));
}

void write_json(json::Writer& w, const ShortLocateQuote& q) {
    w.begin_object();
    write_field(w, "availableQuantity", q.available_quantity);
    write_field(w, "ratePerShare", q.rate_per_share);
    write_field(w, "totalCost", q.total_cost);
    write_field(w, "expiresAt", q.expires_at);
    w.end_object();
}

void write_json(json::Writer& w, const ShortLocateRequest& r) {
    w.begin_object();
    write_field(w, "id", r.id);
    write_field(w, "symbol", r.symbol);
    write_field(w, "requestedQuantity", r.requested_quantity);
    write_field(w, "destination", r.destination);
    write_field(w, "status", r.status);
    write_field(w, "quote", r.quote);
    write_field(w, "createdAt", r.created_at);
    w.end_object();
}

void append_debug(std::string& out, ShortLocateStatus status) {
    out += short_locate_status_name(status);
}

void append_debug(std::string& out, const ShortLocateQuote& q) {
    types::DebugStruct(out, "ShortLocateQuote")
        .field("available_quantity", q.available_quantity)
        .field("rate_per_share", q.rate_per_share)
        .field("total_cost", q.total_cost)
        .field("expires_at", q.expires_at);
}

void append_debug(std::string& out, const ShortLocateRequest& r) {
    types::DebugStruct(out, "ShortLocateRequest")
        .field("id", r.id)
        .field("symbol", r.symbol)
        .field("requested_quantity", r.requested_quantity)
        .field("destination", r.destination)
        .field("status", r.status)
        .field("quote", r.quote)
        .field("created_at", r.created_at);
}

}  // namespace velmora
