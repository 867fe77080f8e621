// Single-value constraints on simple values: numbers, BOOLEAN, REAL, bit,
// octet and character strings, the kinds that are not compared, and the
// fallback verdict of SET OF. Every check runs through the reference host,
// so a difference arrives as a real report; a conforming value is checked
// through the error fields the comparison leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "error_fields.h"
#include "host.h"
#include "schema.h"

namespace {

constexpr int32_t kOwnList = -1;  // the single value is the type's own

bool isPointedKind(int32_t kind) {
    return kind == KIND_BITS_POINTED || kind == KIND_OCTETS_POINTED ||
           kind == KIND_CHARS_POINTED || kind == KIND_BMP_STRING || kind == KIND_UNIVERSAL_STRING;
}

uint16_t leafType(kit::Schema& s, int32_t kind, uint16_t width) {
    TypeDesc t{};
    t.kind = kind;
    t.width = width;
    t.valueSize = width < 8 ? 8 : width;
    // Keeps the walker's own ENUMERATED list check out of the fields read.
    if (kind == KIND_ENUMERATED || kind == KIND_UNSIGNED_ENUMERATED) t.flags = TYPE_EXTENSIBLE;
    return s.add(t);
}

// A number of `width` bytes in a fresh block whose other bytes are not 0,
// so that reading it with another width shows.
uint8_t* numberData(kit::Schema& s, int64_t v, uint16_t width) {
    uint8_t* p = s.arena.alloc(16);
    std::memset(p, 0xEE, 16);
    std::memcpy(p, &v, width == 0 ? 1 : width > 8 ? 8 : width);
    return p;
}

// The data of a counted kind: the length in the type's width, then the
// bytes at dataOffset, inline or behind a pointer (null when `bytes` is).
uint8_t* countedData(kit::Schema& s, uint16_t type, uint64_t length, const void* bytes,
                     size_t n) {
    const TypeDesc& t = s.type(type);
    uint8_t* p = s.value(type);
    std::memcpy(p, &length, t.width);
    if (isPointedKind(t.kind))
        kit::put<AddressWord>(p + t.dataOffset, bytes ? kit::addr(s.arena.copy(bytes, n)) : 0);
    else if (n)
        std::memcpy(p + t.dataOffset, bytes, n);
    return p;
}

// A value's storage: the data itself, or a word pointing at it.
uint8_t* storageOf(kit::Schema& s, uint16_t type, uint8_t* data) {
    if (!(s.type(type).flags & TYPE_INDIRECT)) return data;
    uint8_t* p = s.arena.alloc(8);
    kit::put<AddressWord>(p, kit::addr(data));
    return p;
}

kit::ErrorFields run(kit::Schema& s, uint16_t type, void* value) {
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), s.pdu(type), value);
    EXPECT_TRUE(h.protocolErrors.empty());
    return kit::errorFields(h, out);
}

// `type` constrained by the single value at `single`, or, with a reference
// type, by that type's list holding it (applied under curMode 2).
kit::ErrorFields checkSingle(kit::Schema& s, uint16_t type, int32_t ref, const void* single,
                             void* value) {
    if (ref == kOwnList) {
        s.constrain(type, {kit::single(kit::addr(single))});
    } else {
        s.constrain(static_cast<uint16_t>(ref), {kit::single(kit::addr(single))});
        s.constrain(type, {kit::typeRef(static_cast<uint16_t>(ref))});
    }
    return run(s, type, value);
}

// --- numbers and BOOLEAN -------------------------------------------------------

struct NumberCase {
    const char* name;
    int32_t kind;
    uint16_t width;
    int64_t value;
    int32_t refKind;  // kOwnList: the type's own list
    uint16_t refWidth;
    int64_t single;
    bool reported;
    int32_t code;
    int64_t errInt;
};

const NumberCase kNumberCases[] = {
    {"signed equal", KIND_INTEGER, 4, 5, kOwnList, 4, 5, false, 16, 5},
    {"signed differs", KIND_INTEGER, 4, 5, kOwnList, 4, 6, true, 16, 5},
    {"signed byte -1", KIND_INTEGER, 1, -1, kOwnList, 1, -1, false, 16, -1},
    {"64-bit", KIND_INTEGER, 8, int64_t(1) << 40, kOwnList, 8, (int64_t(1) << 40) + 1, true, 16,
     int64_t(1) << 40},
    // The reference type's width says how the single value is stored.
    {"width 4 against width 2", KIND_INTEGER, 4, 5, KIND_INTEGER, 2, 5, false, 16, 5},
    {"width 2 against width 4, negative", KIND_INTEGER, 2, -3, KIND_INTEGER, 4, -3, false, 16,
     -3},
    {"unsigned 4294967295", KIND_UNSIGNED, 4, 4294967295LL, kOwnList, 4, 4294967295LL, false, 17,
     4294967295LL},
    {"unsigned differs", KIND_UNSIGNED, 4, 4294967295LL, kOwnList, 4, 4294967294LL, true, 17,
     4294967295LL},
    // Signedness follows the constrained type, not the reference type.
    {"unsigned against a signed reference", KIND_UNSIGNED, 2, 0xFFFF, KIND_INTEGER, 4, 65535,
     false, 17, 65535},
    {"ENUMERATED differs", KIND_ENUMERATED, 4, 3, kOwnList, 4, 4, true, 16, 3},
    {"unsigned ENUMERATED byte 200", KIND_UNSIGNED_ENUMERATED, 1, 200, kOwnList, 1, 200, false,
     17, 200},
    {"BOOLEAN TRUE", KIND_BOOLEAN, 1, 1, kOwnList, 1, 1, false, 16, 1},
    {"BOOLEAN 255 against 1", KIND_BOOLEAN, 1, 255, kOwnList, 1, 1, true, 16, -1},
    {"BOOLEAN FALSE against TRUE", KIND_BOOLEAN, 1, 0, kOwnList, 1, 1, true, 16, 0},
    // Different families have no comparison: the pair differs under the
    // code of the constrained type, with its value.
    {"INTEGER against a REAL reference", KIND_INTEGER, 4, 5, KIND_REAL, 8, 5, true, 16, 5},
    {"INTEGER against a NULL reference", KIND_INTEGER, 4, 0, KIND_NULL, 1, 0, true, 16, 0},
    {"BOOLEAN against an INTEGER reference", KIND_BOOLEAN, 1, 1, KIND_INTEGER, 1, 1, true, 16, 1},
};

TEST(SingleValue, NumbersAndBoolean) {
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t type = leafType(s, c.kind, c.width);
        int32_t ref = c.refKind == kOwnList ? kOwnList : leafType(s, c.refKind, c.refWidth);
        const uint8_t* single = numberData(s, c.single, c.refWidth);
        uint8_t* value = s.value(type);
        std::memcpy(value, &c.value, c.width);
        kit::ErrorFields f = checkSingle(s, type, ref, single, value);
        EXPECT_EQ(f.reported, c.reported);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.argKind, kit::ArgKind::Int);
        EXPECT_EQ(f.intValue, c.errInt);
    }
}

// --- REAL ---------------------------------------------------------------------------

struct RealCase {
    const char* name;
    uint16_t width;
    double value;
    uint16_t refWidth;  // 0: the type's own list
    double single;
    bool reported;
    double errReal;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const RealCase kRealCases[] = {
    {"equal", 8, 1.5, 0, 1.5, false, 1.5},
    {"differs", 8, 1.5, 0, 2.5, true, 1.5},
    {"NaN value", 8, kNaN, 0, 1.0, false, kNaN},
    {"NaN single value", 8, 1.0, 0, kNaN, false, 1.0},
    {"+0.0 and -0.0", 8, 0.0, 0, -0.0, false, 0.0},
    {"single precision", 4, 0.25, 0, 0.25, false, 0.25},
    // The value is rounded to single precision when the widths differ.
    {"double 0.1 against single 0.1", 8, 0.1, 4, 0.1, false, double(float(0.1))},
    {"double 0.1 against double 0.1", 8, 0.1, 8, 0.1, false, 0.1},
    {"single 0.1 against double 0.1", 4, 0.1, 8, 0.1, true, double(float(0.1))},
};

void putReal(uint8_t* at, double v, uint16_t width) {
    if (width == 4)
        kit::put<float>(at, float(v));
    else
        kit::put<double>(at, v);
}

TEST(SingleValue, Real) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t type = s.real(c.width);
        int32_t ref = c.refWidth ? s.real(c.refWidth) : kOwnList;
        uint8_t* single = s.arena.alloc(8);
        putReal(single, c.single, c.refWidth ? c.refWidth : c.width);
        uint8_t* value = s.value(type);
        putReal(value, c.value, c.width);
        kit::ErrorFields f = checkSingle(s, type, ref, single, value);
        EXPECT_EQ(f.reported, c.reported);
        EXPECT_EQ(f.code, 18);
        ASSERT_EQ(f.argKind, kit::ArgKind::Real);
        if (std::isnan(c.errReal))
            EXPECT_TRUE(std::isnan(f.realValue));
        else
            EXPECT_EQ(f.realValue, c.errReal);
    }
}

TEST(SingleValue, RealAgainstAnotherFamilyDiffersWithItsValue) {
    kit::Schema s;
    uint16_t type = s.real(8);
    uint16_t ref = s.integer(8);
    uint8_t* value = s.value(type);
    kit::put<double>(value, 2.0);
    kit::ErrorFields f = checkSingle(s, type, ref, numberData(s, 2, 8), value);
    EXPECT_TRUE(f.reported);
    EXPECT_EQ(f.code, 18);
    EXPECT_EQ(f.realValue, 2.0);
}

// --- bit strings ---------------------------------------------------------------------

// One side of a bit-string pair: its representation and its stored bytes
// (kind 1: the integer as it lies in memory, little-endian; kind 2: the
// byte array; kinds 3 and 4: the data behind the length).
struct BitsSide {
    int32_t kind;
    int32_t fixedSize;   // kinds 1 and 2
    uint32_t valueSize;  // kinds 1 and 2
    uint64_t length;     // kinds 3 and 4, in bits
    std::vector<uint8_t> bytes;
};

struct BitsCase {
    const char* name;
    BitsSide value;
    bool throughRef;  // the single value is laid out as its own reference type
    BitsSide single;
    bool reported;
};

uint16_t bitsType(kit::Schema& s, const BitsSide& b) {
    if (b.kind == KIND_BITS_POINTED || b.kind == KIND_BITS_INLINE) return s.octets(b.kind, 16, 2);
    TypeDesc t{};
    t.kind = b.kind;
    t.fixedSize = b.fixedSize;
    t.valueSize = b.valueSize;
    return s.add(t);
}

uint8_t* bitsData(kit::Schema& s, uint16_t type, const BitsSide& b) {
    const TypeDesc& t = s.type(type);
    if (t.kind == KIND_BITS_POINTED || t.kind == KIND_BITS_INLINE)
        return countedData(s, type, b.length, b.bytes.empty() ? nullptr : b.bytes.data(),
                           b.bytes.size());
    uint8_t* p = s.arena.alloc(t.valueSize);
    std::memcpy(p, b.bytes.data(), b.bytes.size());
    return p;
}

const BitsCase kBitsCases[] = {
    // Kind 1: the integer's most significant bit is bit 0.
    {"int, 3 of 8 bits equal", {KIND_BITS_INT, 3, 1, 0, {0xA0}}, false,
     {KIND_BITS_INT, 3, 1, 0, {0xBF}}, false},
    {"int, 3 of 8 bits differ", {KIND_BITS_INT, 3, 1, 0, {0xA0}}, false,
     {KIND_BITS_INT, 3, 1, 0, {0xC0}}, true},
    // 0xAB40 against 0xAB7F: the first 10 bits agree, read from the top of
    // the integer, not from its first byte in memory.
    {"int, 10 of 16 bits equal", {KIND_BITS_INT, 10, 2, 0, {0x40, 0xAB}}, false,
     {KIND_BITS_INT, 10, 2, 0, {0x7F, 0xAB}}, false},
    {"int, 10 of 16 bits differ", {KIND_BITS_INT, 10, 2, 0, {0x80, 0xAB}}, false,
     {KIND_BITS_INT, 10, 2, 0, {0x40, 0xAB}}, true},
    // Wider than 4 bytes: no integer, the bytes compare as they lie.
    {"int of 8 bytes equal up to 60 bits", {KIND_BITS_INT, 60, 8, 0, {1, 2, 3, 4, 5, 6, 7, 0x80}},
     false, {KIND_BITS_INT, 60, 8, 0, {1, 2, 3, 4, 5, 6, 7, 0x8F}}, false},
    {"int of 8 bytes differs in byte 8", {KIND_BITS_INT, 64, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
     false, {KIND_BITS_INT, 64, 8, 0, {1, 2, 3, 4, 5, 6, 7, 9}}, true},
    {"array, 10 bits equal", {KIND_BITS_ARRAY, 10, 2, 0, {0xAB, 0xC0}}, false,
     {KIND_BITS_ARRAY, 10, 2, 0, {0xAB, 0xFF}}, false},
    {"array, 10 bits differ", {KIND_BITS_ARRAY, 10, 2, 0, {0xAB, 0x40}}, false,
     {KIND_BITS_ARRAY, 10, 2, 0, {0xAB, 0xC0}}, true},
    // fixedSize past the storage: only the 16 stored bits exist on either side.
    {"array, fixedSize 20 in 2 bytes, the stored bits equal", {KIND_BITS_ARRAY, 20, 2, 0, {0xAB, 0xCD}},
     false, {KIND_BITS_ARRAY, 20, 2, 0, {0xAB, 0xCD}}, false},
    {"array, fixedSize 20 in 2 bytes, the last stored bit differs",
     {KIND_BITS_ARRAY, 20, 2, 0, {0xAB, 0xCD}}, false, {KIND_BITS_ARRAY, 20, 2, 0, {0xAB, 0xCC}},
     true},
    // Only the two leading bits of the second byte belong to the string.
    {"inline, differs only beyond its length", {KIND_BITS_INLINE, 0, 0, 10, {0xAB, 0xC0}}, false,
     {KIND_BITS_INLINE, 0, 0, 10, {0xAB, 0xFF}}, false},
    {"inline, lengths differ", {KIND_BITS_INLINE, 0, 0, 10, {0xAB, 0xC0}}, false,
     {KIND_BITS_INLINE, 0, 0, 11, {0xAB, 0xC0}}, true},
    {"pointed, equal", {KIND_BITS_POINTED, 0, 0, 16, {0x12, 0x34}}, false,
     {KIND_BITS_POINTED, 0, 0, 16, {0x12, 0x34}}, false},
    {"pointed, differ", {KIND_BITS_POINTED, 0, 0, 16, {0x12, 0x34}}, false,
     {KIND_BITS_POINTED, 0, 0, 16, {0x12, 0x35}}, true},
    {"pointed, empty and null", {KIND_BITS_POINTED, 0, 0, 0, {}}, false,
     {KIND_BITS_POINTED, 0, 0, 0, {}}, false},
    // Other representations under a referenced type's list: each side's
    // own length, unequal lengths differ, equal ones compare the bits.
    {"inline against an array of as many bits", {KIND_BITS_INLINE, 0, 0, 10, {0xAB, 0xC0}}, true,
     {KIND_BITS_ARRAY, 10, 2, 0, {0xAB, 0xFF}}, false},
    {"inline against a longer array", {KIND_BITS_INLINE, 0, 0, 10, {0xAB, 0xC0}}, true,
     {KIND_BITS_ARRAY, 16, 2, 0, {0xAB, 0xC0}}, true},
    {"array against pointed", {KIND_BITS_ARRAY, 8, 1, 0, {0x5A}}, true,
     {KIND_BITS_POINTED, 0, 0, 8, {0x5A}}, false},
    {"int against array", {KIND_BITS_INT, 16, 2, 0, {0x34, 0x12}}, true,
     {KIND_BITS_ARRAY, 16, 2, 0, {0x12, 0x34}}, false},
    {"array against an array of other size", {KIND_BITS_ARRAY, 8, 1, 0, {0x5A}}, true,
     {KIND_BITS_ARRAY, 16, 2, 0, {0x5A, 0x00}}, true},
};

TEST(SingleValue, BitStrings) {
    for (const BitsCase& c : kBitsCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t type = bitsType(s, c.value);
        int32_t ref = c.throughRef ? bitsType(s, c.single) : kOwnList;
        const uint8_t* single = bitsData(s, c.throughRef ? static_cast<uint16_t>(ref) : type,
                                         c.single);
        kit::ErrorFields f = checkSingle(s, type, ref, single, bitsData(s, type, c.value));
        EXPECT_EQ(f.reported, c.reported);
        EXPECT_EQ(f.code, 20);
        EXPECT_EQ(f.arg, nullptr);
    }
}

// --- octet, wide and character strings -------------------------------------------------

struct StringCase {
    const char* name;
    int32_t kind;
    std::string value;  // the stored bytes
    int32_t refKind;    // kOwnList: the type's own list
    std::string single;
    bool reported;
    int32_t code;
    const char* text;  // errText for code 19
};

uint32_t unitBytes(int32_t kind) {
    return kind == KIND_BMP_STRING ? 2 : kind == KIND_UNIVERSAL_STRING ? 4 : 1;
}

uint16_t stringType(kit::Schema& s, int32_t kind, size_t bytes) {
    if (kind == KIND_OCTETS_POINTED || kind == KIND_OCTETS_INLINE || kind == KIND_BITS_POINTED ||
        kind == KIND_BITS_INLINE)
        return s.octets(kind, 64, 2);
    return s.charString(kind, TAG_UTF8_STRING, kind == KIND_CHARS_FIXED ? uint32_t(bytes) : 64);
}

// The string's data, laid out as `type` lays it out (no indirect level).
uint8_t* stringData(kit::Schema& s, uint16_t type, const std::string& bytes) {
    const TypeDesc& t = s.type(type);
    if (t.kind == KIND_CHARS_FIXED) return s.arena.copy(bytes.data(), bytes.size());
    if (t.kind == KIND_CHARS_NUL)
        return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(s.arena.str(bytes)));
    return countedData(s, type, bytes.size() / unitBytes(t.kind), bytes.data(), bytes.size());
}

const std::string k20 = "ABCDEFGHIJKLMNOPQRST";
const std::string k25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";

const StringCase kStringCases[] = {
    {"octets equal", KIND_OCTETS_POINTED, "\x01\x02\x03", kOwnList, "\x01\x02\x03", false, 20,
     nullptr},
    {"octets differ", KIND_OCTETS_POINTED, "\x01\x02\x03", kOwnList, "\x01\x02\x04", true, 20,
     nullptr},
    {"octets of other length", KIND_OCTETS_INLINE, "\x01\x02", kOwnList, std::string("\x01\x02\x00", 3), true, 20,
     nullptr},
    {"inline octets against pointed", KIND_OCTETS_INLINE, "xyz", KIND_OCTETS_POINTED, "xyz",
     false, 20, nullptr},
    // Two characters are four bytes; a difference is code 20, not 19.
    {"BMPString equal", KIND_BMP_STRING, std::string("A\0B\0", 4), kOwnList,
     std::string("A\0B\0", 4), false, 20, nullptr},
    {"BMPString differs in a high byte", KIND_BMP_STRING, std::string("A\0B\0", 4), kOwnList,
     std::string("A\0B\1", 4), true, 20, nullptr},
    {"UniversalString differs in a high byte", KIND_UNIVERSAL_STRING,
     std::string("A\0\0\0", 4), kOwnList, std::string("A\0\0\1", 4), true, 20, nullptr},
    {"BMPString against characters", KIND_BMP_STRING, std::string("A\0", 2), KIND_CHARS_POINTED,
     std::string("A\0", 2), true, 20, nullptr},
    {"octets against characters", KIND_OCTETS_POINTED, "AB", KIND_CHARS_POINTED, "AB", true, 20,
     nullptr},
    {"fixed, exactly 20 characters", KIND_CHARS_FIXED, k20, kOwnList, k20, false, 19,
     "ABCDEFGHIJKLMNOPQRST"},
    {"inline, 25 characters differ", KIND_CHARS_INLINE, k25, kOwnList, k25.substr(0, 24) + "Z",
     true, 19, "ABCDEFGHIJKLMNOPQRST..."},
    {"pointed, 25 characters equal", KIND_CHARS_POINTED, k25, kOwnList, k25, false, 19,
     "ABCDEFGHIJKLMNOPQRST..."},
    {"zero-terminated equal", KIND_CHARS_NUL, "abc", kOwnList, "abc", false, 19, "abc"},
    {"zero-terminated differ", KIND_CHARS_NUL, "abc", kOwnList, "abd", true, 19, "abc"},
    {"zero-terminated, a prefix", KIND_CHARS_NUL, "abc", kOwnList, "abcd", true, 19, "abc"},
    {"pointed of other length", KIND_CHARS_POINTED, "abc", kOwnList, "ab", true, 19, "abc"},
    {"pointed against inline", KIND_CHARS_POINTED, "abc", KIND_CHARS_INLINE, "abc", false, 19,
     "abc"},
    // A fixed array or a zero byte gives the length on its side; lengths
    // that differ are a difference, and the shorter side is never read past.
    {"pointed against fixed of as many", KIND_CHARS_POINTED, "ABC", KIND_CHARS_FIXED, "ABC",
     false, 19, "ABC"},
    {"pointed against a padded fixed array", KIND_CHARS_POINTED, "ABC", KIND_CHARS_FIXED,
     "ABC  ", true, 19, "ABC"},
    {"fixed against zero-terminated", KIND_CHARS_FIXED, "ABCD", KIND_CHARS_NUL, "ABC", true, 19,
     "ABCD"},
    {"zero-terminated against inline", KIND_CHARS_NUL, "ABC", KIND_CHARS_INLINE, "ABC", false, 19,
     "ABC"},
    {"characters against octets", KIND_CHARS_INLINE, "AB", KIND_OCTETS_INLINE, "AB", true, 19,
     "AB"},
};

TEST(SingleValue, Strings) {
    for (const StringCase& c : kStringCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t type = stringType(s, c.kind, c.value.size());
        int32_t ref = c.refKind == kOwnList ? kOwnList : stringType(s, c.refKind, c.single.size());
        const uint8_t* single =
            stringData(s, ref == kOwnList ? type : static_cast<uint16_t>(ref), c.single);
        if (ref == kOwnList && c.kind == KIND_CHARS_FIXED) {
            ASSERT_EQ(c.value.size(), c.single.size());
        }
        uint8_t* value = storageOf(s, type, stringData(s, type, c.value));
        kit::ErrorFields f = checkSingle(s, type, ref, single, value);
        EXPECT_EQ(f.reported, c.reported);
        EXPECT_EQ(f.code, c.code);
        if (c.text) {
            ASSERT_EQ(f.argKind, kit::ArgKind::Text);
            EXPECT_EQ(f.text, c.text);
        } else {
            EXPECT_EQ(f.arg, nullptr);
        }
    }
}

// A host sees the value's text with code 19 for a PrintableString that is
// not its single value.
TEST(SingleValue, PrintableStringReportsItsText) {
    kit::Schema s;
    uint16_t type = s.charString(KIND_CHARS_POINTED, TAG_PRINTABLE_STRING);
    s.type(type).name = "Greeting";
    uint8_t* value = stringData(s, type, "Hello World");
    kit::ErrorFields f = checkSingle(s, type, kOwnList, stringData(s, type, "Hello"), value);
    ASSERT_TRUE(f.reported);
    EXPECT_EQ(f.code, 19);
    EXPECT_EQ(f.text, "Hello World");
}

// A string whose storage the host manages is compared, and shown in
// errText, where the host says its characters lie, as the alphabet check
// reads them: alone, and as a part of a SEQUENCE under a single value of
// the whole. A pointed string holds a token of one byte in their place, so
// a comparison that read the token would read past it.
TEST(SingleValue, HostManagedCharacters) {
    const std::string bmpAB("a\0b\0", 4), bmpAC("a\0c\0", 4);
    struct Case {
        const char* name;
        int32_t kind;
        bool inSequence;      // the string is a SEQUENCE's part, the single value the whole's
        int32_t storageKind;  // the host's answer
        std::string held;     // the value's own characters
        std::string mapped;   // where the host says they are
        std::string single;
        bool reported;
        int32_t code;
        const char* text;
        bool mappedToNothing = false;
    } cases[] = {
        {"pointed: the host's characters differ", KIND_CHARS_POINTED, false, 5, "abc", "abd",
         "abc", true, 19, "abd"},
        {"pointed: the host's characters are the single value", KIND_CHARS_POINTED, false, 5,
         "xyz", "abc", "abc", false, 19, "abc"},
        {"inline: read where the host says", KIND_CHARS_INLINE, false, 5, "xyz", "abc", "abc",
         false, 19, "abc"},
        // Counted in place, the string would be "ab" and differ.
        {"zero-terminated: counted where the host says", KIND_CHARS_NUL, false, 5, "ab", "abc",
         "abc", false, 19, "abc"},
        {"another storage kind: read in place", KIND_CHARS_POINTED, false, 4, "abc", "xyz", "abc",
         false, 19, "abc"},
        {"mapped to nothing", KIND_CHARS_POINTED, false, 5, "abc", "", "abc", true, 66, nullptr,
         true},
        {"BMPString: the host's characters are the single value", KIND_BMP_STRING, false, 5,
         bmpAC, bmpAB, bmpAB, false, 20, nullptr},
        {"BMPString: the host's characters differ", KIND_BMP_STRING, false, 5, bmpAB, bmpAC,
         bmpAB, true, 20, nullptr},
        {"a part: the host's characters are the whole's", KIND_CHARS_POINTED, true, 5, "xyz",
         "abc", "abc", false, 20, nullptr},
        {"a part: the host's characters differ", KIND_CHARS_POINTED, true, 5, "abc", "abd", "abc",
         true, 20, nullptr},
        {"a BMPString part: the host's characters are the whole's", KIND_BMP_STRING, true, 5,
         bmpAC, bmpAB, bmpAB, false, 20, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t type = stringType(s, c.kind, c.held.size());
        s.type(type).flags |= TYPE_HOST_STORAGE;
        const TypeDesc t = s.type(type);
        uint8_t* data = stringData(s, type, c.held);
        const uint8_t* single = stringData(s, type, c.single);
        uint16_t checked = type;
        uint8_t* value = storageOf(s, type, data);
        if (c.inSequence) {
            checked = s.sequence({{"s", type}});
            int32_t at = s.offsetOf(checked, 0);
            value = s.value(checked);
            std::memcpy(value + at, data, t.valueSize);
            data = value + at;
            uint8_t* whole = s.value(checked);
            std::memcpy(whole + at, single, t.valueSize);
            single = whole;
        }
        // Where the value says its characters are; for a pointed string the
        // host manages, a token of one byte.
        const uint8_t* held = data;
        if (t.kind == KIND_CHARS_POINTED || t.kind == KIND_BMP_STRING) {
            held = kit::get<uint8_t*>(data + t.dataOffset);
            if (c.storageKind == STORAGE_HOST_MANAGED) {
                held = s.arena.bytes({'?'});
                kit::put<AddressWord>(data + t.dataOffset, kit::addr(held));
            }
        } else if (t.kind == KIND_CHARS_INLINE) {
            held = data + t.dataOffset;
        }
        const void* mapped = nullptr;
        if (!c.mappedToNothing)
            mapped = c.kind == KIND_CHARS_NUL ? (const void*)s.arena.str(c.mapped)
                                              : s.arena.copy(c.mapped.data(), c.mapped.size());
        s.constrain(checked, {kit::single(kit::addr(single))});
        kit::Host h;
        h.storageKind = [&](void* at) { return at == held ? c.storageKind : -1; };
        h.storageAddress = [&](void* at) { return at == held ? (void*)mapped : nullptr; };
        kit::ErrorFields f = kit::errorFields(h, h.check(s.tables(), s.pdu(checked), value));
        EXPECT_EQ(f.reported, c.reported);
        EXPECT_EQ(f.code, c.code);
        if (c.text) {
            ASSERT_EQ(f.argKind, kit::ArgKind::Text);
            EXPECT_EQ(f.text, c.text);
        } else {
            EXPECT_EQ(f.arg, nullptr);
        }
    }
}

// Lengths are counts: read unsigned, so a 1-byte length of 200 equals the
// same length held in 2 bytes of a referenced type.
TEST(SingleValue, LengthsOfDifferentWidthsAreCounts) {
    kit::Schema s;
    uint16_t type = s.octets(KIND_OCTETS_INLINE, 200, 1);
    uint16_t ref = s.octets(KIND_OCTETS_INLINE, 200, 2);
    std::string bytes(200, 'q');
    kit::ErrorFields f = checkSingle(s, type, ref, stringData(s, ref, bytes),
                                     stringData(s, type, bytes));
    EXPECT_FALSE(f.reported);
    EXPECT_EQ(f.code, 20);
}

// --- null data -----------------------------------------------------------------------

struct NullCase {
    const char* name;
    int32_t kind;
    uint64_t valueLength;
    bool valueNull;
    uint64_t singleLength;
    bool singleNull;
    int32_t code;  // 0: conforms
};

const NullCase kNullCases[] = {
    // The value's data behind a null address: reported at once.
    {"octets, value null", KIND_OCTETS_POINTED, 3, true, 3, false, 66},
    {"characters, value null", KIND_CHARS_POINTED, 2, true, 2, false, 66},
    {"BMPString, value null", KIND_BMP_STRING, 1, true, 1, false, 66},
    {"bits, value null", KIND_BITS_POINTED, 8, true, 8, false, 66},
    // Null with length 0 is an empty datum, on either side.
    {"octets, both empty and null", KIND_OCTETS_POINTED, 0, true, 0, true, 0},
    {"characters, empty value null", KIND_CHARS_POINTED, 0, true, 0, false, 0},
    // The single value's data missing from the tables: the pair differs.
    {"octets, single value null", KIND_OCTETS_POINTED, 3, false, 3, true, 20},
    {"characters, single value null", KIND_CHARS_POINTED, 2, false, 2, true, 19},
    {"UniversalString, single value null", KIND_UNIVERSAL_STRING, 1, false, 1, true, 20},
};

TEST(SingleValue, NullData) {
    const uint8_t bytes[16] = {'a', 0, 0, 0, 'a', 0, 0, 0, 'a', 'a', 'a', 'a'};
    for (const NullCase& c : kNullCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t type = stringType(s, c.kind, 0);
        uint32_t unit = c.kind == KIND_BITS_POINTED ? 1 : unitBytes(c.kind);
        uint8_t* value = countedData(s, type, c.valueLength, c.valueNull ? nullptr : bytes,
                                     c.valueLength * unit);
        uint8_t* single = countedData(s, type, c.singleLength, c.singleNull ? nullptr : bytes,
                                      c.singleLength * unit);
        kit::ErrorFields f = checkSingle(s, type, kOwnList, single, value);
        EXPECT_EQ(f.reported, c.code != 0);
        if (c.code) {
            EXPECT_EQ(f.code, c.code);
        }
        if (c.code == 66) {
            EXPECT_EQ(f.arg, nullptr);
        }
    }
}

// An indirect value whose pointer is null cannot be read: 66. A single
// value whose param is null designates nothing: the pair differs.
TEST(SingleValue, NullAddresses) {
    {
        kit::Schema s;
        uint16_t type = s.integer(4);
        s.type(type).flags |= TYPE_INDIRECT;
        uint8_t* value = s.arena.alloc(8);  // a null pointer
        kit::ErrorFields f = checkSingle(s, type, kOwnList, numberData(s, 1, 4), value);
        EXPECT_TRUE(f.reported);
        EXPECT_EQ(f.code, 66);
        EXPECT_EQ(f.arg, nullptr);
    }
    {
        kit::Schema s;
        uint16_t type = s.integer(4);
        uint8_t* value = s.value(type);
        kit::put<int32_t>(value, 7);
        kit::ErrorFields f = checkSingle(s, type, kOwnList, nullptr, value);
        EXPECT_TRUE(f.reported);
        EXPECT_EQ(f.code, 16);
        EXPECT_EQ(f.intValue, 7);
    }
}

// --- kinds without a comparison, and the fallback verdict ---------------------------------

TEST(SingleValue, KindsWithoutComparisonConform) {
    for (int32_t kind : {KIND_NULL, KIND_OID_INLINE, KIND_UTC_TIME, KIND_ANY_9, KIND_OPEN_TYPE_64}) {
        SCOPED_TRACE(kind);
        kit::Schema s;
        uint16_t type = leafType(s, kind, 4);
        kit::ErrorFields f = checkSingle(s, type, kOwnList, nullptr, s.value(type));
        EXPECT_FALSE(f.reported);
        EXPECT_EQ(f.code, 20);
    }
}

int32_t VALCHEK_STDCALL acceptAll(HostEnv*, void*, void**) { return 0; }
int32_t VALCHEK_STDCALL rejectAll(HostEnv*, void*, void**) { return 1; }

struct FallbackCase {
    const char* name;
    bool throughUncheckedRef;  // a SET OF value, or a reference type of kind 33
    UserConstraintFn before;   // an entry before the single value, or none
    uint8_t beforeLink;
    bool reported;
};

// No comparison is made; the verdict follows the link in front of the
// entry. Each row would be reported with the other verdict: after a union,
// "violates" would fail the list; after an exclusion, "conforms" would.
const FallbackCase kFallbackCases[] = {
    {"SET OF at index 0", false, nullptr, 0, false},
    {"SET OF after a union", false, rejectAll, LINK_UNION, false},
    {"SET OF after an exclusion", false, acceptAll, LINK_EXCEPT, false},
    {"unchecked reference at index 0", true, nullptr, 0, false},
    {"unchecked reference after an exclusion", true, acceptAll, LINK_EXCEPT, false},
};

TEST(SingleValue, FallbackVerdict) {
    for (const FallbackCase& c : kFallbackCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t element = s.integer(4);
        uint16_t type = c.throughUncheckedRef ? s.integer(4)
                                              : s.sequenceOf(element, KIND_SET_OF_ARRAY, 2);
        uint8_t* single = s.arena.alloc(16);
        if (c.throughUncheckedRef) {
            uint16_t ref = leafType(s, 33, 4);
            std::vector<kit::Entry> list;
            if (c.before) list.push_back(kit::user(c.before, c.beforeLink));
            list.push_back(kit::single(kit::addr(single)));
            s.constrain(ref, list);
            ASSERT_EQ(s.type(ref).firstConstraint, 0u);
            // The kind-2 entry comes after the referenced list in the table.
            s.constrain(type, {kit::typeRef(ref)});
        } else {
            std::vector<kit::Entry> list;
            if (c.before) list.push_back(kit::user(c.before, c.beforeLink));
            list.push_back(kit::single(kit::addr(single)));
            s.constrain(type, list);
        }
        uint8_t* value = s.value(type);
        kit::ErrorFields f = run(s, type, value);
        EXPECT_EQ(f.reported, c.reported);
    }
}

}  // namespace
