// The constraint-list interpreter: how verdicts fold by their links, nested
// lists, quiet evaluation, and what each nested call puts back. Every entry
// is a user constraint function, so each test chooses every verdict; a
// rejecting function returns its own number, which the report carries in
// errInt and so names the entry that decided.
#include <gtest/gtest.h>

#include "host.h"
#include "probe.h"
#include "schema.h"

namespace {

using probe::fixed;

constexpr uint8_t kAnd = LINK_INTERSECTION, kOr = LINK_UNION, kExcept = LINK_EXCEPT;

struct Outcome {
    bool reported;
    int64_t errInt;
};

// Checks an INTEGER whose own list is `entries`.
Outcome checkList(const std::vector<kit::Entry>& entries, uint8_t flags = 0) {
    kit::Schema s;
    uint16_t t = s.integer(4);
    s.type(t).flags |= flags;
    s.constrain(t, entries);
    int pdu = s.pdu(t);
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, s.value(t));
    EXPECT_TRUE(out.reported || (out.frameRestored && out.stateRestored));
    if (out.reported) { EXPECT_EQ(out.report.code, 15); }
    return {out.reported, out.report.intValue};
}

struct FoldCase {
    const char* name;
    std::vector<kit::Entry> entries;
    bool reported;
    int64_t by;  // the rejecting entry's number when reported (0: a holding one)
};

template <size_t N>
void expectFolds(const FoldCase (&cases)[N], uint8_t flags = 0) {
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = checkList(c.entries, flags);
        EXPECT_EQ(out.reported, c.reported);
        if (c.reported) { EXPECT_EQ(out.errInt, c.by); }
    }
}

TEST(Interpreter, ListsFoldAsAsn1Says) {
    const FoldCase cases[] = {
        {"one entry holds", {fixed<0>()}, false, 0},
        {"one entry fails", {fixed<1>()}, true, 1},
        {"A | B, both fail: reported at B", {fixed<1>(kOr), fixed<2>()}, true, 2},
        {"A | B, A holds", {fixed<0>(kOr), fixed<2>()}, false, 0},
        {"A | B, B holds", {fixed<1>(kOr), fixed<0>()}, false, 0},
        {"A | B | C, all fail", {fixed<1>(kOr), fixed<2>(kOr), fixed<3>()}, true, 3},
        {"A | B | C, middle holds", {fixed<1>(kOr), fixed<0>(kOr), fixed<3>()}, false, 0},
        {"A & B, both hold", {fixed<0>(kAnd), fixed<0>()}, false, 0},
        {"A & B, B fails", {fixed<0>(kAnd), fixed<2>()}, true, 2},
        {"A & B, A fails", {fixed<1>(kAnd), fixed<0>()}, true, 1},
        {"A EXCEPT B, A holds and B fails", {fixed<0>(kExcept), fixed<2>()}, false, 0},
        // The value lies in the excluded part: the report is made at B, which
        // held, so errInt is B's own result 0.
        {"A EXCEPT B, both hold", {fixed<0>(kExcept), fixed<0>()}, true, 0},
        {"A EXCEPT B, A fails and B holds", {fixed<1>(kExcept), fixed<0>()}, true, 0},
        {"A EXCEPT B, both fail", {fixed<1>(kExcept), fixed<2>()}, true, 2},
        {"link values above 3 are exclusions too", {fixed<0>(4), fixed<2>()}, false, 0},
        {"(A EXCEPT B) | C with A failing and C holding", {fixed<1>(kExcept), fixed<2>(kOr), fixed<0>()},
         false, 0},
    };
    expectFolds(cases);
}

// One level of a list has no precedence of intersection over union: a
// failing entry next to an intersection decides at once. ASN.1 would accept
// each of these values; grouping needs a nested list (last case).
TEST(Interpreter, IntersectionDecidesWithoutPrecedence) {
    const FoldCase cases[] = {
        {"A & B | C, A fails, C holds", {fixed<1>(kAnd), fixed<0>(kOr), fixed<0>()}, true, 1},
        {"A | B & C, A holds, B fails", {fixed<0>(kOr), fixed<2>(kAnd), fixed<0>()}, true, 2},
        {"A | B & C, A holds, C fails", {fixed<0>(kOr), fixed<0>(kAnd), fixed<3>()}, true, 3},
    };
    expectFolds(cases);
}

TEST(Interpreter, NestedListsGroup) {
    // (A & B) | C with A failing and C holding.
    kit::Schema s;
    uint16_t t = s.integer(4);
    uint16_t group = s.list({fixed<1>(kAnd), fixed<0>()});
    s.constrain(t, {kit::nested(group, kOr), fixed<0>()});
    kit::Host h;
    EXPECT_FALSE(h.check(s.tables(), s.pdu(t), s.value(t)).reported);
}

// An entry that is not checked ends its list, which then counts as
// satisfied unless a violation was already found.
TEST(Interpreter, UncheckedEntriesEndTheList) {
    const FoldCase cases[] = {
        {"A | unsupported, A fails", {fixed<1>(kOr), kit::entry(7)}, false, 0},
        {"A & unsupported, A fails", {fixed<1>(kAnd), kit::entry(7)}, true, 1},
        {"unsupported first", {kit::entry(12, 0, kAnd), fixed<1>()}, false, 0},
        {"kind 200 is negative and not checked", {kit::entry(200, 0, kAnd), fixed<1>()}, false, 0},
        {"key references are not checked in an ordinary list", {kit::entry(18, 0, kAnd), fixed<1>()},
         false, 0},
        {"an extension test on an extensible type", {kit::entry(CONSTRAINT_EXTENSIBLE, 0, kAnd), fixed<1>()},
         false, 0},
        {"leading link-5 entries are skipped", {fixed<1>(LINK_SKIP), fixed<2>(LINK_SKIP), fixed<0>()},
         false, 0},
        // After the skip the first entry has previous link 0, not 5.
        {"the first entry after a skip starts afresh", {fixed<1>(LINK_SKIP), fixed<2>()}, true, 2},
        {"kind 0 gives no verdict", {kit::entry(CONSTRAINT_NONE, 0, kOr), fixed<1>()}, true, 1},
        // A kind-0 entry's link still becomes the next entry's previous
        // link: after an exclusion, a holding entry violates.
        {"kind 0 passes its link on", {kit::entry(CONSTRAINT_NONE, 0, kExcept), fixed<0>()}, true, 0},
    };
    expectFolds(cases, TYPE_EXTENSIBLE);
}

TEST(Interpreter, UserFunctionsReceiveTheValueAndItsBase) {
    kit::Schema s;
    uint16_t t = s.integer(4);
    s.constrain(t, {probe::recorder<0, -1>()});
    uint16_t seq = s.sequence({{"a", s.integer(4)}, {"b", t}});
    int pdu = s.pdu(seq);
    uint8_t* v = s.value(seq);
    kit::put<int32_t>(v + s.offsetOf(seq, 1), 1234);
    probe::reset();
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, v);
    ASSERT_TRUE(out.reported);
    EXPECT_EQ(out.report.code, 15);
    EXPECT_EQ(out.report.intValue, -1) << "all 64 bits set";
    ASSERT_EQ(probe::log(0).size(), 1u);
    EXPECT_EQ(probe::log(0)[0].value, 1234);
    EXPECT_EQ(probe::log(0)[0].valueAddress, v + s.offsetOf(seq, 1));
    EXPECT_EQ(probe::log(0)[0].base, v);
}

// Nested lists: evaluated quietly, with curIndex, curMode, quiet and
// inTypeRef put back before the next entry runs.
TEST(Interpreter, NestedListsPutStateBack) {
    kit::Schema s;
    uint16_t referenced = s.integer(4);
    s.constrain(referenced, {probe::recorder<0>()});
    uint16_t bare = s.integer(4);  // no constraint list
    uint16_t t = s.integer(4);
    uint16_t inner = s.list({probe::recorder<1>()});
    s.constrain(t, {kit::typeRef(referenced, kAnd), probe::recorder<2>(kAnd), kit::nested(inner, kAnd),
                    probe::recorder<3>(kAnd), kit::typeRef(bare, kAnd), probe::recorder<4>()});
    uint16_t seq = s.sequence({{"x", t}});
    int pdu = s.pdu(seq);
    probe::reset();
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, s.value(seq));
    EXPECT_FALSE(out.reported);
    EXPECT_TRUE(out.stateRestored);
    EXPECT_TRUE(out.frameRestored);
    for (int i = 0; i < 5; i++) ASSERT_EQ(probe::log(i).size(), 1u) << i;
    const probe::Seen& inRef = probe::log(0)[0];
    EXPECT_EQ(inRef.quiet, 1);
    EXPECT_EQ(inRef.curMode, MODE_TYPE_REF);
    EXPECT_EQ(inRef.curIndex, referenced);
    EXPECT_EQ(inRef.inTypeRef, 1);
    const probe::Seen& inNested = probe::log(1)[0];
    EXPECT_EQ(inNested.quiet, 1);
    EXPECT_EQ(inNested.curMode, MODE_COMPONENT) << "a parenthesised list keeps the mode";
    EXPECT_EQ(inNested.inTypeRef, 0);
    for (int i : {2, 3, 4}) {
        SCOPED_TRACE(i);
        const probe::Seen& after = probe::log(i)[0];
        EXPECT_EQ(after.quiet, 0);
        EXPECT_EQ(after.curMode, MODE_COMPONENT);
        EXPECT_EQ(after.curIndex, s.fieldIndex(seq, 0));
        EXPECT_EQ(after.inTypeRef, 0);
        EXPECT_EQ(after.current, probe::log(2)[0].current);
    }
}

// A violation inside a nested list is reported once, by the outermost list
// that fails, with the inner check's code; quiet lists return their verdict.
TEST(Interpreter, NestedViolationsReachTheOutermostList) {
    struct Case {
        const char* name;
        std::vector<kit::Entry> inner;
        uint8_t outerLink;            // between the nested entry and the next
        std::vector<kit::Entry> after;
        bool reported;
        int64_t by;
    };
    const Case cases[] = {
        {"inner violation, nothing after", {fixed<5>()}, LINK_LAST, {}, true, 5},
        {"inner violation in a union that another member satisfies", {fixed<5>()}, kOr, {fixed<0>()},
         false, 0},
        {"inner violation, the union's other member fails too", {fixed<5>()}, kOr, {fixed<6>()}, true, 6},
        {"quiet A | B | C all failing", {fixed<1>(kOr), fixed<2>(kOr), fixed<3>()}, LINK_LAST, {}, true, 3},
        {"quiet A | B | C with B holding", {fixed<1>(kOr), fixed<0>(kOr), fixed<3>()}, LINK_LAST, {},
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t t = s.integer(4);
        uint16_t inner = s.list(c.inner);
        std::vector<kit::Entry> outer = {kit::nested(inner, c.outerLink)};
        outer.insert(outer.end(), c.after.begin(), c.after.end());
        s.constrain(t, outer);
        int pdu = s.pdu(t);
        kit::Host h;
        kit::Outcome out = h.check(s.tables(), pdu, s.value(t));
        EXPECT_EQ(out.reported, c.reported);
        if (c.reported) {
            EXPECT_EQ(out.report.code, 15);
            EXPECT_EQ(out.report.intValue, c.by);
            EXPECT_EQ(out.report.quiet, 0) << "reported by the outermost, loud list";
        }
    }
}

// An extension test entry is evaluated on an extensible type only within a
// referenced type's list.
TEST(Interpreter, ExtensionTestInsideAReferencedList) {
    kit::Schema s;
    uint16_t inner = s.list({fixed<9>()});
    uint16_t referenced = s.integer(4);
    s.type(referenced).flags |= TYPE_EXTENSIBLE;
    s.constrain(referenced, {kit::entry(CONSTRAINT_EXTENSIBLE, inner)});
    uint16_t t = s.integer(4);
    s.type(t).flags |= TYPE_EXTENSIBLE;
    s.constrain(t, {kit::typeRef(referenced)});
    uint16_t plain = s.integer(4);
    s.type(plain).flags |= TYPE_EXTENSIBLE;
    s.constrain(plain, {kit::entry(CONSTRAINT_EXTENSIBLE, inner)});

    kit::Host h;
    kit::Outcome out = h.check(s.tables(), s.pdu(t), s.value(t));
    ASSERT_TRUE(out.reported);
    EXPECT_EQ(out.report.intValue, 9);
    EXPECT_FALSE(h.check(s.tables(), s.pdu(plain), s.value(plain)).reported);
}

}  // namespace
