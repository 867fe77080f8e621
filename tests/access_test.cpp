// Value access by width and the display names of types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "schema/access.h"
#include "schema/names.h"

namespace {

// Both readers run over the same little-endian bytes, so the two columns differ only where the top
// bit of the last byte read is set. A width that isn't 1, 2, 4 or 8 falls back to the next smaller
// of these, and 0 falls back to 1.
TEST(Access, ReadsIntegersByWidth) {
    // Nine bytes, so that a read that takes too many shows in the result.
    const uint8_t bytes[9] = {0xFF, 0x80, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x7F};
    struct Case {
        const char* name;
        uint32_t width;
        // Worked for width 2: bytes FF 80 form 0x80FF = 33023, and as a signed 16-bit number 33023
        // - 65536 = -32513, extended to 64 bits. At widths 4 and 8 the last byte read is 0, so
        // both results agree.
        int64_t asSigned;
        uint64_t asUnsigned;
    } cases[] = {
        {"width 0 reads one byte", 0, -1, 0xFF},
        {"width 1", 1, -1, 0xFF},
        {"width 2", 2, -32513, 0x80FF},
        {"width 3 reads two bytes", 3, -32513, 0x80FF},
        {"width 4", 4, 0x000180FF, 0x000180FF},
        {"width 6 reads four bytes", 6, 0x000180FF, 0x000180FF},
        {"width 8", 8, (int64_t)0x00000080000180FFull, 0x00000080000180FFull},
        {"width 16 reads eight bytes", 16, (int64_t)0x00000080000180FFull, 0x00000080000180FFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readSigned(bytes, c.width), c.asSigned);
        EXPECT_EQ(readUnsigned(bytes, c.width), c.asUnsigned);
    }
    // Little-endian 0x80000000. The four-byte rows above have a clear sign bit, so only this value
    // shows that the signed read extends the sign into 64 bits and the unsigned read does not.
    const uint8_t negative32[4] = {0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(readSigned(negative32, 4), INT32_MIN);
    EXPECT_EQ(readUnsigned(negative32, 4), 0x80000000u);
}

TEST(Access, ReadsRealsExactly) {
    float f = 0.1f;
    double d = 0.1;
    // Eight zero-filled bytes behind a four-byte float keep a mistaken double read inside the
    // array, where it gives a wrong number instead of reading past the end.
    uint8_t fb[8] = {}, db[8];
    std::memcpy(fb, &f, 4);
    std::memcpy(db, &d, 8);
    // 0.1f widened to double differs from 0.1, so exact equality tells a float read from a double
    // read.
    EXPECT_EQ(readReal(fb, 4), (double)0.1f);
    EXPECT_EQ(readReal(db, 8), 0.1);
    EXPECT_EQ(readReal(db, 0), 0.1) << "any width but 4 is a double";
    // The low 16 bits of 0x10004 are 4, which selects the float read.
    EXPECT_EQ(readReal(fb, 0x10004), (double)0.1f) << "the width is taken as 16 bits";
    double nan = std::nan("");
    std::memcpy(db, &nan, 8);
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(readReal(db, 8)));
}

// Widths 1, 2 and 4 are read as one little-endian word, where bit n has the mask 1 << (8 * width -
// 1 - n). Other widths are byte arrays: byte n / 8, mask 0x80 >> (n % 8). The two differ at width
// 2: bit 15 is mask 0x0001, held in byte 0, while a byte array would look in byte 1.
TEST(Access, PresenceBitsCountFromTheMostSignificantEnd) {
    struct Case {
        const char* name;
        // Short initializers leave the remaining bytes zero. The past-the-word rows put 0xFF in
        // the following byte, so a read that strays there returns 1 and fails.
        uint8_t bytes[4];
        uint32_t width;
        uint32_t bit;
        int expected;
    } cases[] = {
        {"width 1 bit 0 is the top bit", {0x80}, 1, 0, 1},
        {"width 1 bit 7 is the low bit", {0x01}, 1, 7, 1},
        {"width 1 bit 6 clear", {0x01}, 1, 6, 0},
        // 0x00 0x80 is the little-endian word 0x8000.
        {"width 2 word 0x8000 bit 0", {0x00, 0x80}, 2, 0, 1},
        {"width 2 word 0x8000 bit 15", {0x00, 0x80}, 2, 15, 0},
        {"width 2 word 0x0001 bit 15", {0x01, 0x00}, 2, 15, 1},
        {"width 4 word top bit", {0, 0, 0, 0x80}, 4, 0, 1},
        {"width 4 word bit 31", {1, 0, 0, 0}, 4, 31, 1},
        {"width 3 is a byte array: bit 9 is mask 0x40 of byte 1", {0, 0x40, 0}, 3, 9, 1},
        {"width 3 bit 8 clear", {0, 0x40, 0}, 3, 8, 0},
        {"width 0 is a byte array too", {0x80}, 0, 0, 1},
        // A compiler never numbers a bit past its word; such a bit is absent.
        {"width 1 bit 8 is past the word", {0xFF, 0xFF}, 1, 8, 0},
        {"width 2 bit 16 is past the word", {0xFF, 0xFF, 0xFF}, 2, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testPresenceBit(c.bytes, c.bit, c.width), c.expected);
    }
}

TEST(Names, CharacterStringNamesByTag) {
    struct Case {
        uint32_t tag;
        const char* name;  // null: no name
    } cases[] = {
        {7, "ObjectDescriptor"}, {12, "UTF8String"},     {18, "NumericString"},
        {19, "PrintableString"}, {20, "TeletexString"},  {21, "VideotexString"},
        {22, "IA5String"},       {23, "UTCTime"},        {24, "GeneralizedTime"},
        {25, "GraphicString"},   {26, "VisibleString"},  {27, "GeneralString"},
        {0, nullptr},            {6, nullptr},           {13, nullptr},
        {17, nullptr},           {28, nullptr},          {0xFFFFFFFF, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const char* name = charStringName(c.tag);
        if (!c.name)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(name, c.name);
    }
}

TEST(Names, DisplayNames) {
    struct Case {
        const char* name;
        int32_t kind;
        // For string kinds the tag picks the name, after cutting it to 16 bits: 0x10016 becomes
        // 0x16 = 22, IA5String. BMPString and UniversalString give way to tag 12.
        uint32_t tag;
        const char* expected;
    } cases[] = {
        {"fixed string with a known tag", KIND_CHARS_FIXED, 19, "PrintableString"},
        {"fixed string with an unknown tag", KIND_CHARS_FIXED, 28, "Character String"},
        {"pointed string, tag 7", KIND_CHARS_POINTED, 7, "ObjectDescriptor"},
        {"never-checked string kind 42 still names its tag", 42, 26, "VisibleString"},
        {"the tag is taken as 16 bits", KIND_CHARS_INLINE, 0x10016, "IA5String"},
        {"BMPString tagged UTF8String", KIND_BMP_STRING, 12, "UTF8String"},
        {"BMPString", KIND_BMP_STRING, 30, "BMPString"},
        {"UniversalString tagged UTF8String", KIND_UNIVERSAL_STRING, 12, "UTF8String"},
        {"INTEGER ignores the tag", KIND_INTEGER, 19, "INTEGER"},
        {"unsigned INTEGER", KIND_UNSIGNED, 2, "INTEGER"},
        {"list SEQUENCE OF", KIND_SEQ_OF_DLIST, 16, "SEQUENCE OF"},
        {"OpenType", KIND_OPEN_TYPE, 0, "OpenType"},
        {"RELATIVE-OID", KIND_RELATIVE_OID, 13, "RELATIVE-OID"},
        {"skipped", KIND_SKIPPED, 0, "*SKIPPED*"},
        {"49 not in use", 49, 0, "not in use"},
        {"52 not in use", 52, 0, "not in use"},
        // Out of the table: never a wild pointer.
        {"kind 85", 85, 0, "not in use"},
        {"kind -1", -1, 0, "not in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeDesc t{};
        t.kind = c.kind;
        t.tagNumber = c.tag;
        EXPECT_STREQ(typeDisplayName(&t), c.expected);
    }
    // Tag 0 has no character string name, so this sweep also takes the string kinds through their
    // fallback.
    for (int32_t kind = 0; kind < KIND_COUNT; kind++) {
        TypeDesc t{};
        t.kind = kind;
        EXPECT_NE(typeDisplayName(&t), nullptr) << kind;
    }
}

TEST(Names, FrameNamesPreferTheReferenceName) {
    TypeDesc t{};
    t.kind = KIND_SEQUENCE;
    EXPECT_STREQ(frameTypeName(&t), "SEQUENCE");
    t.name = "Record";
    EXPECT_STREQ(frameTypeName(&t), "Record");
    // The name stays set, which proves that the flag overrides it.
    t.flags = TYPE_DISPLAY_NAME;
    EXPECT_STREQ(frameTypeName(&t), "SEQUENCE");
}

}  // namespace
