// The frameless walk of plain values: whatever it takes over, a check must
// report, leave in HostEnv and ask of the host exactly what the full walk
// does.
#include <gtest/gtest.h>

#include <string>

#include "error_fields.h"
#include "host.h"
#include "probe.h"
#include "schema.h"

namespace {

// The chain innermost first: type name, then ".component" or "[element]".
std::string describe(const kit::Report& r, const kit::Schema& s) {
    std::string out;
    for (const kit::FrameInfo& f : r.chain) {
        if (f.frameKind == FRAME_ROOT) break;
        if (!out.empty()) out += " | ";
        out += f.typeName;
        if (f.componentName)
            out += "." + s.nameOf(f.componentName);
        else if (f.frameKind == FRAME_ELEMENTS)
            out += "[" + std::to_string(f.ordinal) + "]";
    }
    return out;
}

// Top ::= SEQUENCE { entries SEQUENCE OF Entry }, two entries inline, and
// Entry ::= SEQUENCE {
//     n INTEGER (0..9), s IA5String (SIZE (1..4)), e ENUMERATED { a, b },
//     c CHOICE { x INTEGER (0..5), y BOOLEAN },
//     l SEQUENCE (SIZE (0..3)) OF INTEGER (-1..1),
//     o OCTET STRING (SIZE (2)) OPTIONAL }
// Below Top everything is plain data.
struct Plain {
    kit::Schema s;
    uint16_t entry, entries, top;
    int pdu;
    uint8_t* value;
    Plain() {
        uint16_t n = s.integer(4);
        s.constrain(n, {kit::range(s.bounds(0, 9, 4))});
        uint16_t str = s.charString(KIND_CHARS_INLINE, TAG_IA5_STRING, 4, 2);
        s.constrain(str, {kit::size(s.list({kit::range(s.bounds(1, 4, 2))}))});
        uint16_t e = s.enumerated({0, 1}, 4);
        uint16_t x = s.integer(4);
        s.constrain(x, {kit::range(s.bounds(0, 5, 4))});
        uint16_t c = s.choice({{"x", x}, {"y", s.boolean()}});
        uint16_t item = s.integer(4);
        s.constrain(item, {kit::range(s.bounds(-1, 1, 4))});
        uint16_t l = s.sequenceOf(item, KIND_SEQ_OF_ARRAY, 3);
        s.constrain(l, {kit::size(s.list({kit::range(s.bounds(0, 3, 4))}))});
        uint16_t o = s.octets(KIND_OCTETS_INLINE, 4, 2);
        s.constrain(o, {kit::size(s.list({kit::single(s.number(2, 2))}))});
        entry = s.sequence({{"n", n}, {"s", str}, {"e", e}, {"c", c}, {"l", l},
                            {"o", o, FIELD_OPTIONAL}});
        s.type(entry).name = "Entry";
        entries = s.sequenceOf(entry, KIND_SEQ_OF_ARRAY, 2);
        top = s.sequence({{"entries", entries}});
        s.type(top).name = "Top";
        pdu = s.pdu(top);
        value = s.value(top);
        kit::put<int32_t>(entriesAt(), 2);
        for (int i = 0; i < 2; i++) {
            uint8_t* v = at(i);
            kit::put<int32_t>(v + s.offsetOf(entry, 0), 7);
            kit::put<uint16_t>(v + s.offsetOf(entry, 1), 2);
            std::memcpy(v + s.offsetOf(entry, 1) + 2, "ok", 2);
            kit::put<int32_t>(v + s.offsetOf(entry, 2), 1);
            kit::put<int32_t>(v + s.offsetOf(entry, 3), 2);  // y
            kit::put<int32_t>(v + s.offsetOf(entry, 4), 1);
            kit::put<int32_t>(v + s.offsetOf(entry, 4) + 4, -1);
        }
    }
    uint8_t* entriesAt() { return value + s.offsetOf(top, 0); }
    uint8_t* at(int i) {
        return entriesAt() + s.type(entries).dataOffset + i * s.type(entries).extent;
    }
    uint8_t* component(int i, uint32_t j) { return at(i) + s.offsetOf(entry, j); }
};

TEST(QuickWalk, ViolationsInPlainDataAreLocatedAsBefore) {
    struct Case {
        const char* name;
        void (*spoil)(Plain& p);
        int32_t code;
        int64_t errInt;
        const char* location;
    } cases[] = {
        {"range of a component", [](Plain& p) { kit::put<int32_t>(p.component(1, 0), 10); }, 21, 10,
         "INTEGER | Entry.n | SEQUENCE OF[2] | Top.entries"},
        {"size of a string", [](Plain& p) { kit::put<uint16_t>(p.component(1, 1), 0); }, 24, 0,
         "IA5String | Entry.s | SEQUENCE OF[2] | Top.entries"},
        {"implied alphabet", [](Plain& p) { p.component(1, 1)[3] = 0x80; }, 26, 0x80,
         "IA5String | Entry.s | SEQUENCE OF[2] | Top.entries"},
        {"ENUMERATED value list", [](Plain& p) { kit::put<int32_t>(p.component(1, 2), 2); }, 33, 2,
         "ENUMERATED | Entry.e | SEQUENCE OF[2] | Top.entries"},
        {"chosen alternative",
         [](Plain& p) {
             kit::put<int32_t>(p.component(0, 3), 1);
             kit::put<int32_t>(p.component(0, 3) + p.s.offsetOf(p.s.field(p.s.fieldIndex(p.entry, 3)).typeIndex, 0), 6);
         },
         21, 6, "INTEGER | CHOICE.x | Entry.c | SEQUENCE OF[1] | Top.entries"},
        {"element of an inner array",
         [](Plain& p) {
             kit::put<int32_t>(p.component(1, 4), 2);
             kit::put<int32_t>(p.component(1, 4) + 8, 2);
         },
         21, 2, "INTEGER | SEQUENCE OF[2] | Entry.l | SEQUENCE OF[2] | Top.entries"},
        // The count pre-check refuses the elements; the size check names it.
        {"element count refused", [](Plain& p) { kit::put<int32_t>(p.component(1, 4), 4); }, 25, 4,
         "SEQUENCE OF | Entry.l | SEQUENCE OF[2] | Top.entries"},
        {"optional component present",
         [](Plain& p) {
             kit::setPresenceBit(p.at(0), 0, p.s.type(p.entry).width);
             kit::put<uint16_t>(p.component(0, 5), 3);
         },
         24, 3, "OCTET STRING | Entry.o | SEQUENCE OF[1] | Top.entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain p;
        c.spoil(p);
        kit::Host h;
        kit::Outcome out = h.check(p.s.tables(), p.pdu, p.value);
        ASSERT_TRUE(out.reported);
        EXPECT_EQ(out.report.code, c.code);
        EXPECT_EQ(out.report.intValue, c.errInt);
        EXPECT_EQ(describe(out.report, p.s), c.location);
    }
}

// A conforming value leaves the error fields as the last check wrote them,
// and errInt as the last element count the walk left there.
TEST(QuickWalk, ConformingValueLeavesWhatTheLastCheckWrote) {
    struct Case {
        const char* name;
        bool secondHasTag;
        int32_t code;  // of the last checker
    } cases[] = {
        {"last check a size of elements", false, 25},
        {"last check a size of octets", true, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain p;
        if (c.secondHasTag) {
            kit::setPresenceBit(p.at(1), 0, p.s.type(p.entry).width);
            kit::put<uint16_t>(p.component(1, 5), 2);
        }
        kit::Host h;
        h.env().quiet = 0;
        kit::Outcome out = h.check(p.s.tables(), p.pdu, p.value);
        ASSERT_FALSE(out.reported);
        EXPECT_TRUE(out.frameRestored);
        EXPECT_TRUE(out.stateRestored);
        kit::ErrorFields f = kit::errorFields(h, out);
        EXPECT_EQ(f.code, c.code);
        ASSERT_EQ(f.argKind, kit::ArgKind::Int);
        EXPECT_EQ(f.intValue, 2) << "the entries walked";
    }
}

// Where a value needs the host or a frame, the full walk takes the whole
// inner value over: what the host sees is what it saw before.
TEST(QuickWalk, HostSeesTheFullWalkWhereItIsCalled) {
    kit::Schema s;
    uint16_t n = s.integer(4);
    s.constrain(n, {kit::range(s.bounds(0, 9, 4))});
    uint16_t p = s.integer(4);
    s.constrain(p, {probe::recorder<0>()});
    uint16_t entry = s.sequence({{"n", n}, {"p", p}});
    s.type(entry).name = "Entry";
    uint16_t top = s.sequence({{"entry", entry}});
    int pdu = s.pdu(top);
    uint8_t* v = s.value(top);
    kit::put<int32_t>(v + s.offsetOf(top, 0) + s.offsetOf(entry, 0), 8);
    kit::put<int32_t>(v + s.offsetOf(top, 0) + s.offsetOf(entry, 1), 1234);

    probe::reset();
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, v);
    ASSERT_FALSE(out.reported);
    ASSERT_EQ(probe::log(0).size(), 1u) << "the function runs once";
    const probe::Seen& seen = probe::log(0)[0];
    EXPECT_EQ(seen.value, 1234);
    EXPECT_EQ(seen.errInt, 8) << "n's range check ran before, as in a full walk";
    EXPECT_EQ(seen.curMode, MODE_COMPONENT);
    EXPECT_EQ(seen.curIndex, s.fieldIndex(entry, 1));
    EXPECT_EQ(std::string(seen.currentType), "INTEGER");
    EXPECT_EQ(seen.parentOrdinal, 2);
}

TEST(QuickWalk, HostStorageIsAskedOncePerString) {
    kit::Schema s;
    uint16_t n = s.integer(4);
    s.constrain(n, {kit::range(s.bounds(0, 9, 4))});
    uint16_t t = s.charString(KIND_CHARS_POINTED, TAG_IA5_STRING, 0, 2);
    s.type(t).flags |= TYPE_HOST_STORAGE;
    uint8_t* ab = s.arena.bytes({2, 0, 'a', 'b'});
    s.constrain(t, {kit::entry(CONSTRAINT_ALPHABET, kit::addr(ab))});
    uint16_t entry = s.sequence({{"n", n}, {"t", t}});
    uint16_t top = s.sequence({{"entry", entry}});
    int pdu = s.pdu(top);
    uint8_t* v = s.value(top);
    uint8_t* e = v + s.offsetOf(top, 0);
    kit::put<int32_t>(e + s.offsetOf(entry, 0), 3);
    uint8_t* text = s.arena.bytes({'a', 'b', 'a'});
    kit::put<uint16_t>(e + s.offsetOf(entry, 1), 3);
    kit::put<AddressWord>(e + s.offsetOf(entry, 1) + s.type(t).dataOffset, kit::addr(text));

    kit::Host h;
    std::string where;
    h.storageKind = [&](void*) {
        // The host locates the characters by the frame chain at the call.
        const CheckFrame* f = h.env().currentFrame;
        where = std::string(f->typeName) + " below " + s.nameOf(f->parent->componentName);
        return 0;
    };
    kit::Outcome out = h.check(s.tables(), pdu, v);
    EXPECT_FALSE(out.reported);
    ASSERT_EQ(h.storageCalls.size(), 1u) << "storageKind only; the characters are not held by it";
    EXPECT_EQ(h.storageCalls[0], text);
    EXPECT_EQ(where, "IA5String below t");
}

// Elements whose checks go beyond their own list (an implied alphabet, a
// value list, a pointer to follow) are each checked in full, at their place;
// those whose list is all there is are checked by it alone.
TEST(QuickWalk, EveryElementGetsItsTypesChecks) {
    struct Case {
        const char* name;
        uint16_t (*element)(kit::Schema& s);
        // Writes a conforming element at `at`, or a spoilt one.
        void (*write)(kit::Schema& s, uint16_t element, uint8_t* at, bool spoilt);
        int32_t code;
        const char* location;
    } cases[] = {
        {"IA5String, implied alphabet",
         [](kit::Schema& s) { return s.charString(KIND_CHARS_INLINE, TAG_IA5_STRING, 4, 2); },
         [](kit::Schema&, uint16_t, uint8_t* at, bool spoilt) {
             kit::put<uint16_t>(at, 1);
             at[2] = spoilt ? 0x80 : 'a';
         },
         26, "IA5String | SEQUENCE OF[2] | Top.l"},
        {"ENUMERATED, value list", [](kit::Schema& s) { return s.enumerated({0, 1}, 4); },
         [](kit::Schema&, uint16_t, uint8_t* at, bool spoilt) {
             kit::put<int32_t>(at, spoilt ? 5 : 1);
         },
         33, "ENUMERATED | SEQUENCE OF[2] | Top.l"},
        {"indirect INTEGER, null pointer",
         [](kit::Schema& s) {
             uint16_t n = s.integer(4);
             s.type(n).flags |= TYPE_INDIRECT;
             s.constrain(n, {kit::range(s.bounds(0, 9, 4))});
             return n;
         },
         [](kit::Schema& s, uint16_t, uint8_t* at, bool spoilt) {
             uint8_t* data = s.arena.alloc(4);
             kit::put<int32_t>(data, 3);
             kit::put<AddressWord>(at, spoilt ? 0 : kit::addr(data));
         },
         66, "INTEGER | SEQUENCE OF[2] | Top.l"},
        {"INTEGER, its range alone",
         [](kit::Schema& s) {
             uint16_t n = s.integer(4);
             s.constrain(n, {kit::range(s.bounds(0, 9, 4))});
             return n;
         },
         [](kit::Schema&, uint16_t, uint8_t* at, bool spoilt) {
             kit::put<int32_t>(at, spoilt ? 10 : 9);
         },
         21, "INTEGER | SEQUENCE OF[2] | Top.l"},
    };
    for (const Case& c : cases) {
        for (bool spoilt : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (spoilt ? ", spoilt" : ", conforming"));
            kit::Schema s;
            uint16_t element = c.element(s);
            uint16_t l = s.sequenceOf(element, KIND_SEQ_OF_ARRAY, 3);
            uint16_t top = s.sequence({{"l", l}});
            s.type(top).name = "Top";
            int pdu = s.pdu(top);
            uint8_t* value = s.value(top);
            uint8_t* list = value + s.offsetOf(top, 0);
            kit::put<int32_t>(list, 3);
            for (uint32_t i = 0; i < 3; i++)
                c.write(s, element, list + s.type(l).dataOffset + i * s.type(l).extent,
                        spoilt && i == 1);
            kit::Host h;
            kit::Outcome out = h.check(s.tables(), pdu, value);
            ASSERT_EQ(out.reported, spoilt);
            if (!spoilt) continue;
            EXPECT_EQ(out.report.code, c.code);
            EXPECT_EQ(describe(out.report, s), c.location);
        }
    }
}

TEST(QuickWalk, NullPointerOfAnIndirectLeafIsReportedAtItsComponent) {
    kit::Schema s;
    uint16_t n = s.integer(4);
    s.type(n).flags |= TYPE_INDIRECT;
    s.constrain(n, {kit::range(s.bounds(0, 9, 4))});
    uint16_t entry = s.sequence({{"n", n}});
    s.type(entry).name = "Entry";
    uint16_t top = s.sequence({{"entry", entry}});
    int pdu = s.pdu(top);
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, s.value(top));
    ASSERT_TRUE(out.reported);
    EXPECT_EQ(out.report.code, 66);
    EXPECT_EQ(describe(out.report, s), "INTEGER | Entry.n | SEQUENCE.entry");
}

}  // namespace
