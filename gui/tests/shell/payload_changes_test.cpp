#include "shell/payload_changes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::gui::shell {
namespace {

// Each leaf as "path=value", the path's steps joined by "/" (an element's step is its index).
void list_leaves(const PayloadPart& part, const std::string& path, std::vector<std::string>& out) {
    if (part.parts.empty()) {
        out.push_back(path + "=" + std::string(part.value));
        return;
    }
    for (std::size_t i = 0; i < part.parts.size(); ++i) {
        const PayloadPart& child = part.parts[i];
        const std::string step = part.is_array ? std::to_string(i) : std::string(child.name);
        list_leaves(child, path.empty() ? step : path + "/" + step, out);
    }
}

std::vector<std::string> listed(std::string_view payload) {
    const auto parts = payload_parts(payload);
    if (!parts) {
        return {"unreadable"};
    }
    std::vector<std::string> out;
    if (!parts->parts.empty()) {
        list_leaves(*parts, "", out);
    }
    return out;
}

TEST(PayloadParts, SplitsThreeLevelsDownAndTakesDeeperValuesWhole) {
    struct Case {
        std::string_view payload;
        std::vector<std::string> leaves;
    };
    const Case cases[] = {
        {R"({"state":{"orders":[{"id":1},{"id":[2]}],"connected":true},"n":1})",
         {R"("state"/"orders"/0={"id":1})", R"("state"/"orders"/1={"id":[2]})",
          R"("state"/"connected"=true)", R"("n"=1)"}},
        // Brackets, quotes and escapes inside texts end nothing.
        {R"({"s":{"t":"a}],\"{[\\","u":["]","}"]}})",
         {R"("s"/"t"="a}],\"{[\\")", R"("s"/"u"/0="]")", R"("s"/"u"/1="}")"}},
        {" { \"a\" : [ -1.5e+3 , null ] , \"c\" : false } ",
         {R"("a"/0=-1.5e+3)", R"("a"/1=null)", R"("c"=false)"}},
        // An empty container stands whole.
        {R"({"a":{},"b":[],"c":{"d":[]}})", {R"("a"={})", R"("b"=[])", R"("c"/"d"=[])"}},
        {R"({"\u00e9t\u00e9":{"x":"caf\u00e9 ü"}})", {R"("\u00e9t\u00e9"/"x"="caf\u00e9 ü")"}},
        {"{}", {}},
        // Not an object, not readable, or a member twice in one object: the payload goes whole.
        {"[1,2]", {"unreadable"}},
        {"null", {"unreadable"}},
        {"", {"unreadable"}},
        {R"({"a":1} x)", {"unreadable"}},
        {R"({"a":1 2})", {"unreadable"}},
        {R"({"a":"open)", {"unreadable"}},
        {R"({"a":{"b":[1,2})", {"unreadable"}},
        {R"({"a" 1})", {"unreadable"}},
        {R"({a:1})", {"unreadable"}},
        {R"({"a":tru"e"})", {"unreadable"}},
        {R"({"a":1,})", {"unreadable"}},
        {R"({"a":[1,]})", {"unreadable"}},
        {R"({"a":1,"a":2})", {"unreadable"}},
        {R"({"a":{"b":{"c":1,"c":1}}})", {"unreadable"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listed(c.payload), c.leaves) << c.payload;
    }
}

// A section made of its elements' texts is the array those texts make, split as a section read
// from that text would be.
TEST(PayloadSection, AnArrayMadeOfItsElementsSplitsAsItsTextWould) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"1"}, {R"({"a":[1,{"b":2}]})", R"("x,]\"")", "null", "[]"}};
    for (const auto& elements : cases) {
        const auto made = PayloadSection::of_elements(R"("o")", elements);
        const PayloadSection read(R"("o")", made->value);
        std::string joined = "[";
        for (std::size_t i = 0; i < elements.size(); ++i) {
            joined += (i == 0 ? "" : ",") + elements[i];
        }
        EXPECT_EQ(made->value, joined + "]");
        ASSERT_TRUE(made->parts && read.parts) << made->value;
        std::vector<std::string> made_leaves, read_leaves;
        list_leaves(*made->parts, "", made_leaves);
        list_leaves(*read.parts, "", read_leaves);
        EXPECT_EQ(made_leaves, read_leaves) << made->value;
        EXPECT_TRUE(made->parts->is_array);
    }
}

constexpr std::string_view kName = "state-update";

struct Sent {
    std::string text;
    bool is_change;
};

// `members` and a long member that stays: a change is sent only where it is the shorter text.
std::string padded(std::string_view members) {
    return "{" + std::string(members) + R"(,"pad":")" + std::string(200, 'p') + "\"}";
}

Sent send(PayloadChanges& changes, std::string payload, std::uint64_t ticket) {
    PageText text = changes.prepare(std::string(kName), std::move(payload), ticket);
    return {text.text, text.is_change};
}

TEST(PayloadChanges, OnceThePageTookAPayloadTheNextGoesAsThePartsThatDiffer) {
    PayloadChanges changes;
    const std::string first =
        padded(R"("state":{"orders":[{"id":1},{"id":2},{"id":3}],"prices":{"A":1},"status":"x"})");
    const Sent whole = send(changes, first, 7);
    EXPECT_FALSE(whole.is_change);
    EXPECT_EQ(whole.text, first);
    changes.answered(7, true);

    // A changed order, one that moved, one new; a quote changed, members new, gone and moved.
    const std::string second = padded(
        R"("state":{"prices":{"A":2},"orders":[{"id":1},{"id":9},{"id":2},{"id":4}],"fresh":0},)"
        R"("extra":"e")");
    const Sent change = send(changes, second, 8);
    EXPECT_TRUE(change.is_change);
    EXPECT_EQ(change.text,
              R"([7,[[0,"state","prices","A"],[-1,"state","orders",0],[1,"state","orders",1],)"
              R"([-2,"state","orders",2,1],[2,"state","orders",3],[3,"state","fresh"],)"
              R"([4,"extra"],[-1,"pad"]],[2,{"id":9},{"id":4},0,"e"]])");
    changes.answered(8, true);

    EXPECT_EQ(send(changes, second, 9).text, R"([8,[[-1,"state"],[-1,"extra"],[-1,"pad"]],[]])");
    changes.answered(9, true);

    // A container now a leaf, a leaf now a container, an array now an object: sent whole.
    const Sent reshaped = send(
        changes, padded(R"("state":{"prices":1,"orders":{"a":1},"fresh":[1]},"extra":"e")"), 10);
    EXPECT_EQ(reshaped.text, R"([9,[[0,"state","prices"],[1,"state","orders"],[2,"state","fresh"],)"
                             R"([-1,"extra"],[-1,"pad"]],[1,{"a":1},[1]]])");
    changes.answered(10, true);

    // Where the change would be no shorter than the text, the text goes.
    const std::string changed_all = R"({"state":{"prices":2}})";
    EXPECT_FALSE(send(changes, changed_all, 11).is_change);
}

// Held elements that follow each other in both lists go as one run, however long the list:
// kept in place, shifted by an insertion, or moved. A new element equal to one that stayed in
// place goes as its own text.
TEST(PayloadChanges, ElementsThatStayTogetherGoAsOneRun) {
    struct Case {
        std::string_view next_orders;
        std::string_view layout;
    };
    const Case cases[] = {
        {"[1,2,3,4,5,6]", R"([-1,"s"])"},
        {"[1,2,3,9,5,6]", R"([-3,"s","o",0,3],[0,"s","o",3],[-3,"s","o",4,2])"},
        {"[0,1,2,3,4,5,6]", R"([0,"s","o",0],[-3,"s","o",0,6])"},
        {"[4,5,6,1,2,3]", R"([-3,"s","o",3,3],[-3,"s","o",0,3])"},
        {"[2,1,3,4,5,6]", R"([-2,"s","o",0,1],[-2,"s","o",1,0],[-3,"s","o",2,4])"},
        {"[1,2,3,4,5,6,1]", R"([-3,"s","o",0,6],[0,"s","o",6])"},
        {"[1,2,3,4,6,5]", R"([-3,"s","o",0,4],[-2,"s","o",4,5],[-2,"s","o",5,4])"},
    };
    for (const Case& c : cases) {
        PayloadChanges changes;
        (void)send(changes, padded(R"("s":{"o":[1,2,3,4,5,6]})"), 1);
        changes.answered(1, true);
        const Sent change =
            send(changes, padded(R"("s":{"o":)" + std::string(c.next_orders) + "}"), 2);
        ASSERT_TRUE(change.is_change) << c.next_orders;
        const std::string layout = change.text.substr(4, change.text.find(R"(,[-1,"pad"]])") - 4);
        EXPECT_EQ(layout, c.layout) << c.next_orders;
    }
}

std::shared_ptr<const PayloadSection> section(std::string_view name, std::string_view value) {
    return std::make_shared<const PayloadSection>(std::string(name), std::string(value));
}

// A payload given as its sections reads as its whole text; a section handed on is the held one
// without a look at its text, a new section's parts are compared as the whole text's would be,
// whichever form the payload before came in.
TEST(PayloadChanges, APayloadGivenAsItsSectionsChangesWhatItsNewSectionsChanged) {
    const auto orders = section(R"("orders")", "[1,2,3,4]");
    const auto pad = section(R"("pad")", "\"" + std::string(200, 'p') + "\"");
    const ComposedPayload first{R"("state")", {orders, section(R"("n")", "1"), pad}};
    EXPECT_EQ(first.text(),
              R"({"state":{"orders":[1,2,3,4],"n":1,"pad":")" + std::string(200, 'p') + "\"}}");
    EXPECT_EQ(first.text_size(), first.text().size());

    PayloadChanges changes;
    const PageText whole = changes.prepare(std::string(kName), first, 1);
    EXPECT_FALSE(whole.is_change);
    EXPECT_EQ(whole.text, first.text());
    changes.answered(1, true);

    const ComposedPayload second{
        R"("state")", {section(R"("n")", "2"), orders, section(R"("m")", "{\"a\":1}"), pad}};
    EXPECT_EQ(changes.prepare(std::string(kName), second, 2).text,
              R"([1,[[0,"state","n"],[-1,"state","orders"],[1,"state","m"],[-1,"state","pad"]],)"
              R"([2,{"a":1}]])");
    changes.answered(2, true);

    // The same orders written again are new sections, compared by their parts.
    const ComposedPayload third{
        R"("state")", {section(R"("orders")", "[1,2,3,5]"), section(R"("m")", "{\"a\":1}"), pad}};
    EXPECT_EQ(changes.prepare(std::string(kName), third, 3).text,
              R"([2,[[-3,"state","orders",0,3],[0,"state","orders",3],[-1,"state","m"],)"
              R"([-1,"state","pad"]],[5]])");
    changes.answered(3, true);

    // Sections after a text, and a text after sections.
    const std::string text =
        R"({"state":{"orders":[1,2,3,5],"m":{"a":1},"pad":")" + std::string(200, 'p') + "\"}}";
    EXPECT_EQ(send(changes, text, 4).text,
              R"([3,[[-1,"state","orders"],[-1,"state","m"],[-1,"state","pad"]],[]])");
    changes.answered(4, true);
    EXPECT_EQ(changes.prepare(std::string(kName), third, 5).text,
              R"([4,[[-1,"state","orders"],[-1,"state","m"],[-1,"state","pad"]],[]])");
}

// Elements their producer kept are known by their identities: the texts of those that kept
// theirs are not compared, and one with a new identity is compared by its text.
TEST(PayloadChanges, ElementsOfAKeptIdentityAreHeldOnesWithoutALookAtTheirText) {
    const auto pad = section(R"("pad")", "\"" + std::string(200, 'p') + "\"");
    const std::vector<std::uint64_t> identities = {new_element_identity(), new_element_identity(),
                                                   new_element_identity()};
    const std::vector<std::string> held = {"1", "2", "3"};
    PayloadChanges changes;
    (void)changes.prepare(
        std::string(kName),
        ComposedPayload{R"("s")", {PayloadSection::of_elements(R"("o")", held, identities), pad}},
        1);
    changes.answered(1, true);
    // The first text differs, but its identity says it is the one held: only a producer that
    // breaks its word could send that, and it shows that the text was not read.
    const std::vector<std::string> next = {"7", "2", "3"};
    const std::vector<std::uint64_t> next_identities = {identities[0], new_element_identity(),
                                                        new_element_identity()};
    EXPECT_EQ(changes
                  .prepare(std::string(kName),
                           ComposedPayload{
                               R"("s")",
                               {PayloadSection::of_elements(R"("o")", next, next_identities), pad}},
                           2)
                  .text,
              R"([1,[[-3,"s","o",0,3],[-1,"s","pad"]],[]])");
}

// Whenever what the page holds is not known for certain, the next payload goes whole.
TEST(PayloadChanges, APayloadThePageMayNotHoldIsNeverTheBaseOfAChange) {
    const std::string payload = padded(R"("state":{"a":1})");
    struct Case {
        const char* what;
        void (*between)(PayloadChanges&);
    };
    const Case cases[] = {
        {"the page refused it", [](PayloadChanges& c) { c.answered(1, false); }},
        {"no answer yet", [](PayloadChanges&) {}},
        {"an answer to another ticket", [](PayloadChanges& c) { c.answered(2, true); }},
        {"a new page",
         [](PayloadChanges& c) {
             c.answered(1, true);
             c.forget();
         }},
        {"a payload that is not an object came between",
         [](PayloadChanges& c) {
             c.answered(1, true);
             (void)c.prepare(std::string(kName), "[1]", 2);
             c.answered(2, true);
         }},
        {"a payload with a member twice came between",
         [](PayloadChanges& c) {
             c.answered(1, true);
             (void)c.prepare(std::string(kName), R"({"a":1,"a":2})", 2);
             c.answered(2, true);
         }},
    };
    for (const Case& c : cases) {
        PayloadChanges changes;
        (void)send(changes, payload, 1);
        c.between(changes);
        const Sent next = send(changes, payload, 3);
        EXPECT_FALSE(next.is_change) << c.what;
        EXPECT_EQ(next.text, payload) << c.what;
    }
}

TEST(PayloadChanges, EachEventIsBuiltOnItsOwnPayload) {
    PayloadChanges changes;
    const std::string payload = padded(R"("x":{"y":1})");
    (void)changes.prepare("a", payload, 1);
    changes.answered(1, true);
    EXPECT_FALSE(changes.prepare("b", payload, 2).is_change);
    changes.answered(2, true);
    EXPECT_EQ(changes.prepare("a", payload, 3).text, R"([1,[[-1,"x"],[-1,"pad"]],[]])");
}

}  // namespace
}  // namespace velmora::gui::shell
