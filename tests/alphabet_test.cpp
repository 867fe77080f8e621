// Permitted alphabets: the implied alphabets at their edges, explicit
// alphabets followed by the implied one, how each string kind yields its
// characters, wide strings above their base code point, host-managed
// storage and null characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "schema.h"

namespace {

using namespace std::string_literals;

// A string type of `kind` sized for `text`, and a value holding it.
uint16_t stringType(kit::Schema& s, int32_t kind, uint32_t tag, const std::string& text) {
    // An empty text still gets a size of 1, so the type has room for a character even when the
    // value holds none. The final 2 goes with the 16-bit count that setText writes.
    return s.charString(kind, tag, static_cast<uint32_t>(text.size() ? text.size() : 1), 2);
}

// Writes the text in the layout that the type's kind calls for: bare characters, a count followed
// by characters, a bare address, or a count and an address. The fixed and inline kinds copy into
// the value itself without checking its room, so the type must have been sized for at least this
// text, as stringType does.
void setText(kit::Schema& s, uint16_t t, uint8_t* v, const std::string& text) {
    const TypeDesc& d = s.type(t);
    uint16_t n = static_cast<uint16_t>(text.size());
    switch (d.kind) {
    // Neither a count nor a terminator is stored: the length of such a string is that of its type,
    // so a text shorter than the type would leave the rest of the array as it was.
    case KIND_CHARS_FIXED:
        std::memcpy(v, text.data(), text.size());
        break;
    case KIND_CHARS_INLINE:
        kit::put<uint16_t>(v, n);
        std::memcpy(v + d.dataOffset, text.data(), text.size());
        break;
    // The value is just an address, so the string's length is found by looking for its terminator.
    // The copy lives in the schema's arena and has to stay there until the check has run.
    case KIND_CHARS_NUL:
        kit::put<AddressWord>(v, kit::addr(s.arena.str(text)));
        break;
    default:
        kit::put<uint16_t>(v, n);
        kit::put<AddressWord>(v + d.dataOffset, kit::addr(s.arena.copy(text.data(), text.size())));
        break;
    }
}

// A permitted-alphabet entry: a 16-bit count, then the codes.
kit::Entry alphabet(kit::Schema& s, const std::string& codes, uint8_t link = LINK_LAST) {
    // An empty alphabet still gets its two count bytes, holding 0, which makes it an entry that
    // admits no character. The codes are stored in the order given, neither sorted nor stripped of
    // duplicates, and the descending "ZA" cases depend on that. The entry holds an address in the
    // arena of s, so it belongs with types of that schema.
    uint8_t* p = s.arena.alloc(2 + codes.size());
    kit::put<uint16_t>(p, static_cast<uint16_t>(codes.size()));
    std::memcpy(p + 2, codes.data(), codes.size());
    return kit::entry(CONSTRAINT_ALPHABET, kit::addr(p), link);
}

std::string printable() {
    // 62 letters and digits plus 12 others, space ' ( ) + , - . / : = ?, make the 74, listed here
    // by ascending code.
    return " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

// In ascending order, as the halving search needs it when this serves as an explicit alphabet.
std::string lowerCase() { return "abcdefghijklmnopqrstuvwxyz"; }

// errInt counts only when rejected is true; accepted cases put 0 there as a filler.
struct Expect {
    bool rejected;
    int64_t errInt;  // the character refused
};

// Compares a check's outcome with the expectation. A failed ASSERT here leaves this helper alone,
// not the calling test, so the loops over the tables go on with their next case.
void expectOutcome(const kit::Outcome& out, const Expect& e) {
    ASSERT_EQ(out.reported, e.rejected);
    if (!e.rejected) return;
    EXPECT_EQ(out.report.code, ERR_ALPHABET);
    // The kind of the argument is settled first, because intValue means something only for an
    // integer argument.
    ASSERT_EQ(out.report.argKind, kit::ArgKind::Int);
    EXPECT_EQ(out.report.intValue, e.errInt);
}

struct ImpliedCase {
    const char* name;
    uint32_t tag;
    // A std::string rather than a char pointer, so that a text may contain a null character: the
    // IA5String case uses the s suffix to keep its leading \0, which would otherwise end the text
    // at length 0.
    std::string text;
    Expect expect;
};

// The characters at each end of every implied alphabet and right past them.
const ImpliedCase kImpliedCases[] = {
    {"NumericString digits and spaces", TAG_NUMERIC_STRING, "0123 456789", {false, 0}},
    {"NumericString hyphen", TAG_NUMERIC_STRING, "12-34", {true, '-'}},
    {"NumericString slash, below 0", TAG_NUMERIC_STRING, "/", {true, '/'}},
    {"NumericString colon, above 9", TAG_NUMERIC_STRING, "9:", {true, ':'}},
    {"PrintableString, all 74", TAG_PRINTABLE_STRING, printable(), {false, 0}},
    {"PrintableString apostrophe", TAG_PRINTABLE_STRING, "O'Neil", {false, 0}},
    {"PrintableString asterisk", TAG_PRINTABLE_STRING, "A*B", {true, '*'}},
    {"PrintableString first refusal is reported", TAG_PRINTABLE_STRING, "ab&c@", {true, '&'}},
    {"PrintableString exclamation, after space", TAG_PRINTABLE_STRING, "!", {true, '!'}},
    {"PrintableString at sign, between ? and A", TAG_PRINTABLE_STRING, "@", {true, '@'}},
    {"PrintableString brace, above z", TAG_PRINTABLE_STRING, "z{", {true, '{'}},
    {"PrintableString unit separator, below space", TAG_PRINTABLE_STRING, "\x1f", {true, 31}},
    {"IA5String NUL and DEL", TAG_IA5_STRING, "\0\x7f"s, {false, 0}},
    {"IA5String byte 128", TAG_IA5_STRING, "abc\x80", {true, 128}},
    {"IA5String byte 255", TAG_IA5_STRING, "\xff", {true, 255}},
    {"VisibleString space and tilde", TAG_VISIBLE_STRING, " ~", {false, 0}},
    {"VisibleString unit separator", TAG_VISIBLE_STRING, "\x1f", {true, 31}},
    {"VisibleString DEL", TAG_VISIBLE_STRING, "\x7f", {true, 127}},
    {"UTF8String implies nothing", TAG_UTF8_STRING, "*\x80\xff", {false, 0}},
};

TEST(Alphabet, ImpliedAlphabetsAtTheirEdges) {
    for (const ImpliedCase& c : kImpliedCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        // No constraint is added to the type, so the tag alone decides which characters are
        // refused.
        uint16_t t = stringType(s, KIND_CHARS_INLINE, c.tag, c.text);
        int pdu = s.pdu(t);
        uint8_t* v = s.value(t);
        setText(s, t, v, c.text);
        kit::Host h;
        expectOutcome(h.check(s.tables(), pdu, v), c.expect);
    }
}

// The scans take the characters several at a time: a refused one is found
// wherever it lies, in a string of any length around the scans' strides.
TEST(Alphabet, RefusedCharacterFoundAtEveryPlace) {
    struct Scan {
        uint32_t tag;
        char refused;
    };
    // The filler 'a' belongs to both alphabets, so the character placed at `at` is the sole reason
    // for a refusal. '\x80' is the first byte past IA5String's 0 to 127.
    for (const Scan& scan : {Scan{TAG_IA5_STRING, '\x80'}, Scan{TAG_PRINTABLE_STRING, '*'}}) {
        // A string of length n is checked n + 1 times, once per place and once unspoilt, which
        // makes 377 checks for each of the two scans.
        for (size_t length = 1; length <= 26; length++) {
            for (size_t at = 0; at <= length; at++) {
                // `at` == length: nothing refused.
                std::string text(length, 'a');
                if (at < length) text[at] = scan.refused;
                SCOPED_TRACE(testing::Message()
                             << scan.tag << " length " << length << " at " << at);
                kit::Schema s;
                uint16_t t = stringType(s, KIND_CHARS_INLINE, scan.tag, text);
                int pdu = s.pdu(t);
                uint8_t* v = s.value(t);
                setText(s, t, v, text);
                kit::Host h;
                // The refused character passes through uint8_t because char may be signed: '\x80'
                // would otherwise widen to -128, while the report carries 128. When nothing is
                // refused, the number is ignored.
                expectOutcome(h.check(s.tables(), pdu, v),
                              {at < length, (int64_t)(uint8_t)scan.refused});
            }
        }
    }
}

// Every one-byte kind yields its characters to the implied check.
TEST(Alphabet, EveryKindYieldsItsCharacters) {
    for (int32_t kind : {KIND_CHARS_FIXED, KIND_CHARS_INLINE, KIND_CHARS_NUL, KIND_CHARS_POINTED}) {
        for (const Expect& e : {Expect{false, 0}, Expect{true, '*'}}) {
            SCOPED_TRACE(kind);
            // Both texts have four characters and differ just in the third, so the type is sized
            // alike and the asterisk alone changes the outcome. The space is permitted inside a
            // PrintableString.
            std::string text = e.rejected ? "Ab*d" : "Ab d";
            kit::Schema s;
            uint16_t t = stringType(s, kind, TAG_PRINTABLE_STRING, text);
            int pdu = s.pdu(t);
            uint8_t* v = s.value(t);
            setText(s, t, v, text);
            kit::Host h;
            expectOutcome(h.check(s.tables(), pdu, v), e);
        }
    }
}

// An asterisk in a PrintableString is reported at the component.
TEST(Alphabet, ImpliedViolationIsLocatedAtItsComponent) {
    kit::Schema s;
    uint16_t t = s.charString(KIND_CHARS_POINTED, TAG_PRINTABLE_STRING, 0, 4);
    // The integer comes first so that the string is not the first component: a report that named
    // the wrong component would give "n" instead of "label".
    uint16_t seq = s.sequence({{"n", s.integer(4)}, {"label", t}});
    int pdu = s.pdu(seq);
    uint8_t* v = s.value(seq);
    setText(s, t, v + s.offsetOf(seq, 1), "a*");
    kit::Host h;
    kit::Outcome out = h.check(s.tables(), pdu, v);
    expectOutcome(out, {true, '*'});
    // Guards the two accesses below. The chain runs from the innermost frame outwards: the string
    // type at 0, then the frame that carries the component's name.
    ASSERT_GE(out.report.chain.size(), 2u);
    EXPECT_EQ(out.report.chain[0].typeName, "PrintableString");
    EXPECT_EQ(s.nameOf(out.report.chain[1].componentName), "label");
}

// Rows tagged TAG_UTF8_STRING test the explicit alphabet by itself, since that tag implies none.
// Rows tagged TAG_PRINTABLE_STRING have both alphabets in force, and a character must be in both
// to pass.
struct ExplicitCase {
    const char* name;
    int32_t kind;
    uint32_t tag;
    std::string alphabet;
    std::string text;
    Expect expect;
};

const ExplicitCase kExplicitCases[] = {
    {"fixed array: trailing spaces pad", KIND_CHARS_FIXED, TAG_UTF8_STRING, "AB", "AB  ", {false, 0}},
    {"fixed array: a space inside", KIND_CHARS_FIXED, TAG_UTF8_STRING, "AB", "A B ", {true, ' '}},
    {"fixed array of spaces only", KIND_CHARS_FIXED, TAG_UTF8_STRING, "AB", "   ", {false, 0}},
    {"lower case on PrintableString, both passes", KIND_CHARS_INLINE, TAG_PRINTABLE_STRING,
     lowerCase(), "hello", {false, 0}},
    {"refused by the explicit alphabet", KIND_CHARS_INLINE, TAG_PRINTABLE_STRING, lowerCase(), "aB",
     {true, 'B'}},
    // The explicit pass admits the asterisk; the implied pass still refuses it.
    {"asterisk admitted, then refused by PrintableString", KIND_CHARS_INLINE, TAG_PRINTABLE_STRING,
     "*ab", "a*b", {true, '*'}},
    {"empty string, empty alphabet", KIND_CHARS_INLINE, TAG_UTF8_STRING, "", "", {false, 0}},
    {"empty alphabet admits nothing", KIND_CHARS_INLINE, TAG_UTF8_STRING, "", "a", {true, 'a'}},
    {"one character: itself", KIND_CHARS_INLINE, TAG_UTF8_STRING, "x", "xxx", {false, 0}},
    {"one character: nothing else", KIND_CHARS_INLINE, TAG_UTF8_STRING, "x", "xy", {true, 'y'}},
    {"two characters: the ends", KIND_CHARS_INLINE, TAG_UTF8_STRING, "az", "zaaz", {false, 0}},
    {"two characters: nothing between", KIND_CHARS_INLINE, TAG_UTF8_STRING, "az", "am", {true, 'm'}},
    {"found between the ends", KIND_CHARS_INLINE, TAG_UTF8_STRING, "ACEGI", "GCE", {false, 0}},
    {"missing between the ends", KIND_CHARS_INLINE, TAG_UTF8_STRING, "ACEGI", "CD", {true, 'D'}},
    {"above 127", KIND_CHARS_INLINE, TAG_UTF8_STRING, "a\xe9", "\xe9" "a\xe9", {false, 0}},
    // An alphabet out of order gets the answers of the end tests and the
    // halving search, exactly as stored.
    {"descending alphabet: its first code", KIND_CHARS_INLINE, TAG_UTF8_STRING, "ZA", "Z", {false, 0}},
    {"descending alphabet: its last code", KIND_CHARS_INLINE, TAG_UTF8_STRING, "ZA", "A", {true, 'A'}},
};

TEST(Alphabet, ExplicitThenImplied) {
    for (const ExplicitCase& c : kExplicitCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t t = stringType(s, c.kind, c.tag, c.text);
        // The alphabet is added even when it is empty: an empty alphabet refuses any character,
        // whereas a type without the entry would not be restricted by it.
        s.constrain(t, {alphabet(s, c.alphabet)});
        int pdu = s.pdu(t);
        uint8_t* v = s.value(t);
        setText(s, t, v, c.text);
        kit::Host h;
        expectOutcome(h.check(s.tables(), pdu, v), c.expect);
    }
}

// FROM on a type that is no character string passes.
TEST(Alphabet, OtherKindsPass) {
    kit::Schema s;
    uint16_t t = s.integer(4);
    // The empty alphabet would refuse any character at all, so a pass shows that the entry was not
    // applied to the integer.
    s.constrain(t, {alphabet(s, "")});
    int pdu = s.pdu(t);
    kit::Host h;
    EXPECT_FALSE(h.check(s.tables(), pdu, s.value(t)).reported);
}

// The alphabet's one-byte codes are offsets from base: code 0x10 with base 0x400 admits the unit
// 0x410. The units are held in 32 bits for both kinds and narrowed when the value is built.
struct WideCase {
    const char* name;
    int32_t kind;  // 53 or 54
    uint32_t base;
    std::string alphabet;
    std::vector<uint32_t> units;
    Expect expect;
};

// Several refused units would match if the offset were cut to its low byte: 321 - 0 = 256 + 65,
// whose low byte is 'A'. In the last row the subtraction wraps: 0x7F - 0xFFFFFF80 is 0xFF in 32
// bits, which is the alphabet's code, so the unit has to be compared with the base as well.
const WideCase kWideCases[] = {
    {"BMPString base 0: the alphabet's codes", KIND_BMP_STRING, 0, "AB", {65, 66}, {false, 0}},
    {"BMPString base 0: base + 256 + A", KIND_BMP_STRING, 0, "AB", {65, 321}, {true, 321}},
    {"BMPString base 0x400: base + 0x10", KIND_BMP_STRING, 0x400, "\x10", {0x410}, {false, 0}},
    {"BMPString base 0x400: below the base", KIND_BMP_STRING, 0x400, "\x10", {0x10}, {true, 0x10}},
    {"BMPString base 0x400: base + 256 + 0x10", KIND_BMP_STRING, 0x400, "\x10", {0x510},
     {true, 0x510}},
    {"BMPString base 0xFF00: the top code unit", KIND_BMP_STRING, 0xFF00, "\xff", {0xFFFF},
     {false, 0}},
    {"UniversalString base 0x10000", KIND_UNIVERSAL_STRING, 0x10000, "A", {0x10041}, {false, 0}},
    {"UniversalString base + 256 + A", KIND_UNIVERSAL_STRING, 0x10000, "A", {0x10041, 0x10141},
     {true, 0x10141}},
    // base + 255 runs past 32 bits; a unit below the base is still refused.
    {"UniversalString base near the top", KIND_UNIVERSAL_STRING, 0xFFFFFF80u, "\xff", {0x7F},
     {true, 0x7F}},
};

TEST(Alphabet, WideStringsAboveTheirBase) {
    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t t = s.charString(c.kind, 30, 0, 4);
        uint32_t* base = reinterpret_cast<uint32_t*>(s.arena.alloc(4));
        *base = c.base;
        // The three words belong together: firstMember is what the first call returns, and the
        // address of the base goes into the third. Another word added in between would shift the
        // base from its place.
        s.type(t).firstMember = s.word(0);
        s.word(0);
        s.word(kit::addr(base));
        s.constrain(t, {alphabet(s, c.alphabet)});
        int pdu = s.pdu(t);
        uint32_t unit = c.kind == KIND_BMP_STRING ? 2 : 4;
        uint8_t* chars = s.arena.alloc(unit * c.units.size());
        // Copies the first `unit` bytes of a 32-bit number; for a BMPString these two bytes are
        // its low half on a little-endian machine.
        for (size_t i = 0; i < c.units.size(); i++) std::memcpy(chars + unit * i, &c.units[i], unit);
        uint8_t* v = s.value(t);
        // The count is in characters, not bytes: two BMPString units give 2, though they take 4
        // bytes.
        kit::put<uint32_t>(v, static_cast<uint32_t>(c.units.size()));
        kit::put<AddressWord>(v + s.type(t).dataOffset, kit::addr(chars));
        kit::Host h;
        expectOutcome(h.check(s.tables(), pdu, v), c.expect);
    }
}

// Counted strings with no characters need no address; with characters, a
// null address is reported at once.
TEST(Alphabet, NullCharacters) {
    struct Case {
        const char* name;
        int32_t kind;
        uint32_t length;
        bool reported;
    } cases[] = {
        {"pointed, length 0", KIND_CHARS_POINTED, 0, false},
        {"pointed, length 1", KIND_CHARS_POINTED, 1, true},
        {"BMPString, length 0", KIND_BMP_STRING, 0, false},
        {"BMPString, length 2", KIND_BMP_STRING, 2, true},
        {"UniversalString, length 1", KIND_UNIVERSAL_STRING, 1, true},
        {"NUL-terminated", KIND_CHARS_NUL, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t t = s.charString(c.kind, TAG_PRINTABLE_STRING, 0, 4);
        s.type(t).name = "Label";
        s.constrain(t, {alphabet(s, "abc")});
        uint16_t seq = s.sequence({{"label", t}});
        int pdu = s.pdu(seq);
        uint8_t* v = s.value(seq);
        // Just the count is written, and the address stays null as the fresh value has it. The
        // NUL-terminated kind has no count: its address lies at this place, so its row must use
        // length 0 to keep it null.
        kit::put<uint32_t>(v + s.offsetOf(seq, 0), c.length);
        kit::Host h;
        kit::Outcome out = h.check(s.tables(), pdu, v);
        ASSERT_EQ(out.reported, c.reported);
        // An accepted value has no report to examine.
        if (!c.reported) continue;
        EXPECT_EQ(out.report.code, ERR_NULL_VALUE);
        // No character was read, so there is none to name, unlike with ERR_ALPHABET.
        EXPECT_EQ(out.report.argKind, kit::ArgKind::None);
        ASSERT_FALSE(out.report.chain.empty());
        EXPECT_EQ(out.report.chain[0].typeName, "Label");
    }
}

// Host-managed characters: the host is asked once per call, the characters
// are read (and a NUL-terminated string counted) where it says.
TEST(Alphabet, HostManagedStorage) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t storageKind;
        // For the pointed kind the count is taken from this text and stays in force when the host
        // maps the characters elsewhere. A row with storage kind 5 therefore needs a mapped text
        // at least as long, as "abc" and "ab*" are.
        const char* held;    // where the value points
        const char* mapped;  // where the host says the characters are
        std::string alphabet;
        Expect expect;
        size_t calls;        // storageKind and storageAddress together
    } cases[] = {
        {"kind 5: read where the host says", KIND_CHARS_POINTED, 5, "abc", "ab*", lowerCase(),
         {true, '*'}, 2},
        {"kind 5: both passes on one answer", KIND_CHARS_POINTED, 5, "a*c", "abc", lowerCase(),
         {false, 0}, 2},
        {"other kind: read in place", KIND_CHARS_POINTED, 4, "abc", "ab*", lowerCase(), {false, 0}, 1},
        // The walker leaves such types to the entry, whose second pass is
        // then the only one to apply PrintableString's alphabet.
        {"the implied pass follows the explicit one", KIND_CHARS_POINTED, 0, "a*", "", "*a",
         {true, '*'}, 1},
        // Counted in place, the string would be "ab" and pass.
        {"NUL-terminated: counted where the host says", KIND_CHARS_NUL, 5, "ab", "abc*", lowerCase(),
         {true, '*'}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Schema s;
        uint16_t t = s.charString(c.kind, TAG_PRINTABLE_STRING, 0, 4);
        s.type(t).flags |= TYPE_HOST_STORAGE;
        s.constrain(t, {alphabet(s, c.alphabet)});
        int pdu = s.pdu(t);
        uint8_t* v = s.value(t);
        setText(s, t, v, c.held);
        // Reads back the address that setText stored, to recognise it in the callbacks. For a
        // NUL-terminated string setText writes at the start of the value, so this needs dataOffset
        // to be 0 for that kind.
        const uint8_t* held = kit::get<uint8_t*>(v + s.type(t).dataOffset);
        const char* mapped = s.arena.str(c.mapped);
        kit::Host h;
        // Both callbacks answer properly just for the address held in the value. Any other gets
        // -1, which no row uses, or a null address, so asking about the wrong pointer does not
        // yield the mapped text. They capture by reference, and what they refer to outlives the
        // host.
        h.storageKind = [&](void* data) { return data == held ? c.storageKind : -1; };
        h.storageAddress = [&](void* data) { return data == held ? (void*)mapped : nullptr; };
        expectOutcome(h.check(s.tables(), pdu, v), c.expect);
        // One call asks for the kind and, if that is 5, a second asks for the address. If the
        // explicit and the implied pass each asked for themselves, the count would be 4 instead of
        // 2.
        EXPECT_EQ(h.storageCalls.size(), c.calls);
    }
}

// A host that maps characters to nothing has characters behind a null
// address.
TEST(Alphabet, HostManagedStorageMappedToNull) {
    kit::Schema s;
    uint16_t t = s.charString(KIND_CHARS_POINTED, TAG_PRINTABLE_STRING, 0, 4);
    s.type(t).flags |= TYPE_HOST_STORAGE;
    s.constrain(t, {alphabet(s, lowerCase())});
    int pdu = s.pdu(t);
    uint8_t* v = s.value(t);
    // The value holds a real address and three permitted characters, so the null reported below
    // can come from the host's answer alone.
    setText(s, t, v, "abc");
    kit::Host h;
    // Kind 5 is what makes the library ask for the address; with another kind "abc" would be read
    // in place and pass.
    h.storageKind = [](void*) { return 5; };
    h.storageAddress = [](void*) -> void* { return nullptr; };
    kit::Outcome out = h.check(s.tables(), pdu, v);
    ASSERT_TRUE(out.reported);
    EXPECT_EQ(out.report.code, ERR_NULL_VALUE);
}

}  // namespace
