// The check entry: type resolution, the two root-frame rules, the mapping
// bracket, and the host's frame put back.
#include <gtest/gtest.h>

#include "host.h"
#include "schema.h"

namespace {

// A user constraint function that rejects every value with 3, so that a
// check ends in a report whose location chain the test can read.
int32_t VALCHEK_STDCALL rejectAll(HostEnv*, void*, void**) { return 3; }

TEST(Entry, ConformingValueReturnsZeroAndRestoresTheHostFrame) {
    kit::Schema s;
    uint16_t seq = s.sequence({{"a", s.integer(4)}, {"b", s.boolean()}});
    int pdu = s.pdu(seq);
    uint8_t* v = s.value(seq);

    for (int32_t hostKind : {FRAME_ROOT, FRAME_TYPE}) {
        SCOPED_TRACE(hostKind);
        kit::Host h;
        h.hostFrame.frameKind = hostKind;
        kit::Outcome out = h.check(s.tables(), pdu, v);
        EXPECT_FALSE(out.reported);
        EXPECT_EQ(out.result, 0);
        EXPECT_TRUE(out.frameRestored);
        EXPECT_TRUE(out.stateRestored);
        ASSERT_EQ(h.mapLog.size(), 2u);
        EXPECT_EQ(h.mapLog[0].op, kit::MapCall::Enter);
        EXPECT_EQ(h.mapLog[0].target, v);
        EXPECT_EQ(h.mapLog[0].size, s.type(seq).valueSize);
        EXPECT_EQ(h.mapLog[1].op, kit::MapCall::Leave);
        EXPECT_EQ(h.mapLog[1].target, v);
        EXPECT_EQ(out.handlesLeft, 0u);
        EXPECT_TRUE(h.protocolErrors.empty());
    }
}

// PDU numbers index pduTypes from 1; with ENTRY_TYPE_INDEX the number is a
// type index. The two types here differ so that the wrong one shows.
TEST(Entry, ResolvesPduNumbersAndTypeIndexes) {
    kit::Schema s;
    uint16_t accepted = s.integer(4);
    uint16_t rejected = s.integer(4);
    s.constrain(rejected, {kit::user(rejectAll)});
    s.pdu(rejected);  // PDU 1 -> type 1
    s.pdu(accepted);  // PDU 2 -> type 0
    uint8_t* v = s.value(accepted);

    struct Case {
        const char* name;
        uint8_t entryFlags;
        int32_t number;
        bool reported;
    } cases[] = {
        {"pdu 1 is the first pduTypes element", 0, 1, true},
        {"pdu 2 is the second", 0, 2, false},
        {"type index 1 is types[1]", ENTRY_TYPE_INDEX, 1, true},
        {"type index 0 is types[0]", ENTRY_TYPE_INDEX, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Host h;
        h.env().entryFlags = c.entryFlags;
        kit::Outcome out = h.check(s.tables(), c.number, v);
        EXPECT_EQ(out.reported, c.reported);
    }
}

// An indirect type is entered with the size of its pointer.
TEST(Entry, IndirectTypeIsEnteredWithPointerSize) {
    kit::Schema s;
    uint16_t str = s.charString(KIND_CHARS_NUL, TAG_UTF8_STRING);
    int pdu = s.pdu(str);
    const char* text = s.arena.str("abc");
    uint8_t* v = s.value(str);
    kit::put<AddressWord>(v, kit::addr(text));
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, v);
    EXPECT_FALSE(out.reported);
    ASSERT_FALSE(h.mapLog.empty());
    EXPECT_EQ(h.mapLog[0].size, 4u);
}

// With a host frame of kind 2 a root frame of kind 2 sits between it and the
// top type; with any other kind the top type takes the host frame's place.
TEST(Entry, RootFrameRules) {
    kit::Schema s;
    uint16_t top = s.integer(4);
    s.type(top).name = "Top";
    s.constrain(top, {kit::user(rejectAll)});
    int pdu = s.pdu(top);
    uint8_t* v = s.value(top);

    kit::Host kind2;
    kind2.hostFrame.frameKind = FRAME_ROOT;
    kit::Outcome out = kind2.check(s.tables(), pdu, v);
    ASSERT_TRUE(out.reported);
    ASSERT_EQ(out.report.chain.size(), 3u);
    EXPECT_EQ(out.report.chain[0].typeName, "Top");
    EXPECT_EQ(out.report.chain[1].frameKind, FRAME_ROOT);
    EXPECT_FALSE(out.report.chain[1].hasTypeName);
    EXPECT_EQ(out.report.chain[2].address, &kind2.hostFrame);

    // A leaf under a stand-in root is never linked below it: the host's own
    // frame is the location.
    kit::Host kind0;
    kind0.hostFrame.frameKind = FRAME_TYPE;
    kind0.hostFrame.componentName = 77;
    out = kind0.check(s.tables(), pdu, v);
    ASSERT_TRUE(out.reported);
    ASSERT_EQ(out.report.chain.size(), 1u);
    EXPECT_EQ(out.report.chain[0].address, &kind0.hostFrame);
}

}  // namespace
