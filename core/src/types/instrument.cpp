/*
 * Reads an instrument from JSON, writes it back and prints its debug form. The reader and the
 * writer share one set of keys, so a description that was read can be written out and read again.
 * The debug form is for diagnostics and follows the member names instead.
 */
#include "types/instrument.hpp"

#include "types/codecs.hpp"
#include "types/debug_form.hpp"

namespace velmora {

using json::write_field;

// Every field is optional here, so even an instrument without a symbol can be read, and code that
// uses one has to test for it. The read succeeds or fails as finish() reports.
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, Instrument& out) {
    // 17 is the count of the fields chained below and has to move with them.
    json::RecordReader r(v, mode, "struct Instrument", 17);
    // The id alone goes through the lenient codec, because brokers send it as a number or as text:
    // 1001 and "1001" both arrive as the text 1001, so they compare equal. The other fields use
    // the reader's own conversion for their type.
    r.optional("id", out.id, types::read_string_or_number)
        .optional("symbol", out.symbol)
        .optional("description", out.description)
        .optional("type", out.instrument_type)
        .optional("subtype", out.subtype)
        .optional("currency", out.currency)
        .optional("currencyPrecision", out.currency_precision)
        .optional("precision", out.precision)
        .optional("pipsSize", out.pips_size)
        .optional("quantityIncrement", out.quantity_increment)
        .optional("quantityPrecision", out.quantity_precision)
        .optional("priceIncrement", out.price_increment)
        .optional("lotSize", out.lot_size)
        .optional("multiplier", out.multiplier)
        .optional("open", out.open)
        .optional("tradingHours", out.trading_hours)
        .optional("additionalFields", out.additional_fields);
    return r.finish();
}

// The id is written from its text form, so one that came in as the number 1001 leaves as a string.
// Reading that string back gives the same member value.
void write_json(json::Writer& w, const Instrument& i) {
    w.begin_object();
    write_field(w, "id", i.id);
    write_field(w, "symbol", i.symbol);
    write_field(w, "description", i.description);
    // The key "type" belongs to the member instrument_type; the debug form below prints the member
    // name, so the two outputs differ here.
    write_field(w, "type", i.instrument_type);
    write_field(w, "subtype", i.subtype);
    write_field(w, "currency", i.currency);
    write_field(w, "currencyPrecision", i.currency_precision);
    write_field(w, "precision", i.precision);
    write_field(w, "pipsSize", i.pips_size);
    write_field(w, "quantityIncrement", i.quantity_increment);
    write_field(w, "quantityPrecision", i.quantity_precision);
    write_field(w, "priceIncrement", i.price_increment);
    write_field(w, "lotSize", i.lot_size);
    write_field(w, "multiplier", i.multiplier);
    write_field(w, "open", i.open);
    write_field(w, "tradingHours", i.trading_hours);
    write_field(w, "additionalFields", i.additional_fields);
    w.end_object();
}

// Fields without a value appear as None, and additional_fields prints as a braced map in key
// order, so equal instruments give equal text.
void append_debug(std::string& out, const Instrument& i) {
    types::DebugStruct(out, "Instrument")
        .field("id", i.id)
        .field("symbol", i.symbol)
        .field("description", i.description)
        .field("instrument_type", i.instrument_type)
        .field("subtype", i.subtype)
        .field("currency", i.currency)
        .field("currency_precision", i.currency_precision)
        .field("precision", i.precision)
        .field("pips_size", i.pips_size)
        .field("quantity_increment", i.quantity_increment)
        .field("quantity_precision", i.quantity_precision)
        .field("price_increment", i.price_increment)
        .field("lot_size", i.lot_size)
        .field("multiplier", i.multiplier)
        .field("open", i.open)
        .field("trading_hours", i.trading_hours)
        .field("additional_fields", i.additional_fields);
}

}  // namespace velmora
