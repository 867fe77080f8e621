// Which types are checked at all, and the ENUMERATED value list.
#include <gtest/gtest.h>

#include "host.h"
#include "schema.h"

namespace {

// Refuses whatever value it is handed, so a report proves that a type's constraint list ran and
// silence proves that it was skipped.
int32_t VALCHEK_STDCALL rejectAll(HostEnv*, void*, void**) { return 1; }

// An unchecked type is passed over whole: not even its constraint list runs,
// and the walker takes no frame, mapping or record for it.
TEST(Checkable, UncheckedTypesArePassedOver) {
    struct Case {
        const char* name;
        int32_t kind;
        // Kind and tag decide together: KIND_CHARS_INLINE is expected to be unchecked with
        // TAG_GRAPHIC_STRING but checked with TAG_VISIBLE_STRING, while TAG_GRAPHIC_STRING does
        // not stop a KIND_OCTETS_INLINE type.
        uint32_t tag;
        bool checked;
    } cases[] = {
        {"GraphicString", KIND_CHARS_INLINE, TAG_GRAPHIC_STRING, false},
        {"GeneralString", KIND_CHARS_POINTED, TAG_GENERAL_STRING, false},
        {"TeletexString", KIND_CHARS_FIXED, TAG_TELETEX_STRING, false},
        {"VideotexString", KIND_CHARS_INLINE, TAG_VIDEOTEX_STRING, false},
        {"ObjectDescriptor", KIND_CHARS_INLINE, TAG_OBJECT_DESCRIPTOR, false},
        {"UTCTime as a string", KIND_CHARS_INLINE, TAG_UTC_TIME, false},
        {"GeneralizedTime as a string", KIND_CHARS_INLINE, TAG_GENERALIZED_TIME, false},
        {"VisibleString", KIND_CHARS_INLINE, TAG_VISIBLE_STRING, true},
        {"UTF8String", KIND_CHARS_INLINE, TAG_UTF8_STRING, true},
        {"kind 31", 31, 4, false},
        {"kind 33, a BIT STRING form", 33, 3, false},
        {"kind 44", 44, 0, false},
        {"kind 29, UTCTime", KIND_UTC_TIME, 23, true},
        {"kind 30, GeneralizedTime", KIND_GENERALIZED_TIME, 24, true},
        {"kind 45", 45, 0, true},
        {"the tag only matters for kinds 22 to 25", KIND_OCTETS_INLINE, TAG_GRAPHIC_STRING, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        TypeDesc t{};
        t.kind = c.kind;
        t.tagNumber = c.tag;
        // The same sizes serve every kind in the table, so the cases differ in kind and tag alone.
        t.width = 2;
        t.dataOffset = 2;
        t.valueSize = 16;
        // An owner that is checked needs a relation context; setting the flag here is what gives
        // the zero allocation count expected below its meaning.
        t.flags2 = TYPE2_RELATION_OWNER;
        uint16_t type = s.add(t);
        s.constrain(type, {kit::user(rejectAll)});
        // The type is a member and not the PDU itself, so it is passed over in the middle of a
        // walk, and the sequence around it must still conform.
        uint16_t seq = s.sequence({{"x", type}});
        int pdu = s.pdu(seq);
        kit::Host h;
        kit::Outcome out = h.check(s.tables(), pdu, s.value(seq));
        EXPECT_EQ(out.reported, c.checked);
        if (!c.checked) {
            EXPECT_EQ(h.allocateCalls, 0) << "no relation context for an unchecked owner";
        }
    }
}

// One value against one list. The value is held in 64 bits whatever the width, and only its low
// width bytes reach the checker. The reported number can therefore differ from it: 0xFF of width 1
// comes back as -1, and 0x80000000 of width 4 as INT32_MIN.
struct EnumCase {
    const char* name;
    int32_t kind;
    uint16_t width;
    std::vector<int32_t> list;
    int64_t value;
    bool reported;
    int64_t errInt;  // when reported
};

TEST(Enumerated, ValueListIsEnforced) {
    const EnumCase cases[] = {
        {"in the list", KIND_ENUMERATED, 4, {0, 1, 2}, 2, false, 0},
        {"the list may be in any order", KIND_ENUMERATED, 4, {7, 3, 5}, 5, false, 0},
        {"-1 of width 1 is not in 0, 1, 2", KIND_ENUMERATED, 1, {0, 1, 2}, 0xFF, true, -1},
        {"an empty list rejects everything", KIND_ENUMERATED, 4, {}, 0, true, 0},
        {"unsigned 2^31 reports its 32 bits as signed", KIND_UNSIGNED_ENUMERATED, 4, {1},
         0x80000000ll, true, INT32_MIN},
        // A wider value is the list's number only when 32 bits hold it: 2^32 + 5
        // is not 5, and is reported whole.
        {"width 8, 5", KIND_UNSIGNED_ENUMERATED, 8, {5}, 5, false, 0},
        {"width 8, 2^32 + 5 is not 5", KIND_UNSIGNED_ENUMERATED, 8, {5}, (1ll << 32) + 5, true,
         (1ll << 32) + 5},
        {"width 8 signed, -1", KIND_ENUMERATED, 8, {-1}, -1, false, 0},
        {"width 8 signed, 2^32 - 1 is not -1", KIND_ENUMERATED, 8, {-1}, (1ll << 32) - 1, true,
         (1ll << 32) - 1},
        {"width 8 signed, 2^32 + 6", KIND_ENUMERATED, 8, {5}, (1ll << 32) + 6, true,
         (1ll << 32) + 6},
        {"width 2 reads two bytes", KIND_ENUMERATED, 2, {0x1234}, 0x7F1234, false, 0},
    };
    for (const EnumCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t e = s.enumerated(c.list, c.width, c.kind);
        int pdu = s.pdu(e);
        uint8_t* v = s.value(e);
        // The low-order bytes come first, as a little-endian machine stores them: 0x7F1234 with
        // width 2 leaves 34 12, which reads back as the listed 0x1234, so the 0x7F must play no
        // part.
        std::memcpy(v, &c.value, c.width);  // the value block holds width bytes
        kit::Host h;
        // A number the check does not produce, so that finding 33 afterwards proves the field was
        // written, even for a value that conforms.
        h.env().errCode = 1234;
        kit::Outcome out = h.check(s.tables(), pdu, v);
        EXPECT_EQ(out.reported, c.reported);
        EXPECT_EQ(h.env().errCode, 33) << "set whatever the outcome";
        if (c.reported) {
            EXPECT_EQ(out.report.code, 33);
            EXPECT_EQ(out.report.intValue, c.errInt);
        }
    }
}

TEST(Enumerated, ExtensibleTypesAreNotChecked) {
    kit::Schema s;
    uint16_t e = s.enumerated({0, 1});
    // The flag alone makes the difference: 9 is not in the list {0, 1} and would otherwise be
    // reported with 33.
    s.type(e).flags |= TYPE_EXTENSIBLE;
    int pdu = s.pdu(e);
    uint8_t* v = s.value(e);
    kit::put<int32_t>(v, 9);
    kit::Host h;
    EXPECT_FALSE(h.check(s.tables(), pdu, v).reported);
}

// The ENUMERATED check runs after the type's constraint list: a value that
// breaks both is reported by the list.
TEST(Enumerated, RunsAfterTheConstraintList) {
    kit::Schema s;
    uint16_t e = s.enumerated({0, 1});
    // The value 9 is outside {0, 1} and rejectAll refuses it as well, so the code tells which
    // check came first: 15 comes from the constraint list, 33 would come from the value list.
    s.constrain(e, {kit::user(rejectAll)});
    int pdu = s.pdu(e);
    uint8_t* v = s.value(e);
    kit::put<int32_t>(v, 9);
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, v);
    ASSERT_TRUE(out.reported);
    EXPECT_EQ(out.report.code, 15);
}

// An indirect ENUMERATED behind a null pointer is 66 with a null argument,
// and the error fields keep what they held.
TEST(Enumerated, NullPointerIsReportedWithoutTouchingTheErrorFields) {
    kit::Schema s;
    uint16_t e = s.enumerated({0});
    // The member now holds an address in place of the number, which lets one schema be checked
    // first with a null pointer and then with a real one.
    s.type(e).flags |= TYPE_INDIRECT;
    uint16_t seq = s.sequence({{"e", e}});
    int pdu = s.pdu(seq);
    uint8_t* v = s.value(seq);  // the pointer stays null
    kit::Host h;
    h.env().errCode = 1234;
    // Both fields get recognisable contents, so a write by the checker would show. The null
    // expected in the report is the argument handed to the callback, which is separate from this
    // field: errArg must still point at errReal.
    h.env().errArg = &h.env().errReal;
    kit::Outcome out = h.check(s.tables(), pdu, v);
    ASSERT_TRUE(out.reported);
    EXPECT_EQ(out.report.code, 66);
    EXPECT_EQ(out.report.arg, nullptr);
    EXPECT_EQ(out.report.errCode, 1234);
    EXPECT_EQ(h.env().errArg, &h.env().errReal);

    // The same schema and host again, with the pointer filled in. The variable holds 0, the one
    // listed number, and must stay alive until the check has read it through the stored address.
    int32_t one = 0;
    kit::put<AddressWord>(v + s.offsetOf(seq, 0), kit::addr(&one));
    EXPECT_FALSE(h.check(s.tables(), pdu, v).reported);
}

}  // namespace
