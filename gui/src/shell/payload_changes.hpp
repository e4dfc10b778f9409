// A paced event's payload sent as its changes. The page's state is a JSON object whose big parts
// (the orders, the positions) mostly stay as they were while the quotes tick; handing the page
// the whole text each time makes it read and collect hundreds of KB per state. Once the page
// holds a payload, the next one of that event goes as the parts that differ from it, down to the
// elements and members three levels below the payload (each order, each position, each quote),
// and the page builds the rest from the one it holds, reusing the very values it built before.
//
// A change is the JSON text `[base, layout, values]`: base is the ticket the payload it applies
// to was sent under; the layout lists the new payload's parts in their order, each as
// `[source, ...path]`, where the path holds member names and array indices down from the payload
// and the source is the index of the part's value in `values`, or -1 for the value the page holds
// at that path; `[-2, ...path, from]` takes the held value at that path with its last index
// replaced by `from` (an element that moved in its array), and `[-3, ...path, from, count]` puts
// `count` held elements of the array at that path, from index `from` on, at the end of the new
// array there (a run of elements that stayed as they were, however long the list).
//
// A payload may also come as its sections (ComposedPayload): the members of one object of it,
// each written and split on its own by the producer, off the main thread, and shared by every
// payload that hands it on unchanged. A section the page holds is then known by its identity, so
// the cost of a change follows what changed, not the payload's size. Pure; PayloadChanges on the
// main thread, sections made on any.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::gui::shell {

struct PayloadSection;

// One part of a payload, as texts of the payload: its name (the JSON string, quotes and escapes
// as written; empty for an array's element), its whole value, and, for a container split
// further, its members or elements. A part of a composed payload may stand for a section: its
// members or elements are then the section's; and one may be a container with no text of its
// own (value empty), which only its parts describe.
struct PayloadPart {
    std::string_view name;
    std::string_view value;
    std::vector<PayloadPart> parts;
    bool is_array = false;
    std::shared_ptr<const PayloadSection> section;
    // Of an element its producer kept: two parts of one identity have the same text (see
    // new_element_identity()); 0 for none.
    std::uint64_t identity = 0;
};

// An identity no element had before, in this process: a producer gives one to each element text
// it writes and hands it on with the text for as long as it keeps that text, so that the text
// need not be read to know it stayed.
std::uint64_t new_element_identity();

// The JSON object `payload` split three levels down; nullopt when the text is not an object whose
// structure can be read, or an object in it names a member twice (it then always goes whole). An
// empty container stands whole.
std::optional<PayloadPart> payload_parts(std::string_view payload);

// One member of a composed payload: its name as a JSON string, its value's text, and that value
// split as the whole payload's text would be at that depth (none when it cannot be read). Made
// once and never changed or moved, so the parts' views stay valid wherever it is shared.
struct PayloadSection {
    PayloadSection(std::string name_json, std::string value_json);
    PayloadSection(const PayloadSection&) = delete;
    PayloadSection& operator=(const PayloadSection&) = delete;

    // The section of an array whose elements' texts are `elements`, split from them without
    // reading the array's text again; `identities` (none, or one for each element) are theirs.
    // The texts are copied: they may be views into another section's value.
    static std::shared_ptr<const PayloadSection> of_elements(
        std::string name_json, std::span<const std::string_view> elements,
        std::span<const std::uint64_t> identities = {});
    static std::shared_ptr<const PayloadSection> of_elements(
        std::string name_json, std::span<const std::string> elements,
        std::span<const std::uint64_t> identities = {});

    const std::string name;
    const std::string value;
    const std::optional<PayloadPart> parts;

  private:
    PayloadSection(std::string name_json, std::span<const std::string_view> elements,
                   std::span<const std::uint64_t> identities);
};

// The payload `{<outer>:{<sections>}}`: the object under the member named `outer` (a JSON
// string), given as its members in their order.
struct ComposedPayload {
    std::string outer;
    std::vector<std::shared_ptr<const PayloadSection>> sections;

    std::size_t text_size() const;
    // The payload's whole text, as one writer would have written it.
    std::string text() const;
};

// What the page is sent for one paced event.
struct PageText {
    std::string text;
    bool is_change = false;
};

// What the page holds of each paced event, so the next one goes as its changes. The page says
// whether it took each one; a payload it did not take, and every one after a new page, goes
// whole, and so does one whose change would be no shorter than its text.
class PayloadChanges {
  public:
    // The text for `payload` of event `name`, sent under `ticket`.
    PageText prepare(const std::string& name, std::string payload, std::uint64_t ticket);
    PageText prepare(const std::string& name, ComposedPayload payload, std::uint64_t ticket);
    // The page's answer to the event sent under `ticket`: it holds that payload, or holds none.
    void answered(std::uint64_t ticket, bool taken);
    // A new page holds nothing.
    void forget();

  private:
    struct Held {
        std::uint64_t ticket = 0;
        std::unique_ptr<const std::string> text;  // where it is never moved, for the views
        PayloadPart parts;  // views into `text`, or into the sections the parts hold
    };

    // The text for a payload whose parts are `parts`: its change to the held one where that is
    // shorter than `whole_size`, else the whole text `whole()` makes.
    template <class Whole>
    PageText prepare_parts(const std::string& name, Held next, std::size_t whole_size,
                           Whole&& whole);
    void forget_unanswered();
    struct Sent {
        std::string name;
        Held payload;
    };

    std::map<std::string, Held> held_;
    std::optional<Sent> sent_;
};

}  // namespace velmora::gui::shell
