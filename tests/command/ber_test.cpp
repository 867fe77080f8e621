// BER and DER in the command: framing, the DER rules, PEM and hexadecimal
// text, decoding into the tables' layout, and a file of concatenated
// encodings read on after a bad one.
#include <gtest/gtest.h>

#include <sstream>

#include "command.h"
#include "encoded.h"
#include "encoder.h"
#include "in_process.h"
#include "schema_file.h"
#include "text_forms.h"
#include "tlv.h"
#include "values.h"

namespace {

using in_process::Files;
using in_process::Result;
using in_process::run;

// decodeHex passes over blanks and colons between bytes, so the tables below can group octets by
// element. A bad string is recorded with EXPECT rather than ASSERT, because ASSERT_TRUE returns
// without a value and cannot stand in a function that returns one; the caller then goes on with
// whatever was decoded.
std::vector<uint8_t> bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(ber::decodeHex(hex, &out, &error)) << error;
    return out;
}

// What readTlv should report for one element at offset 0, with offsets counted from the start of
// the buffer. For a definite length, end is contentOffset + contentLength. For an indefinite one
// it lies two further, because contentLength leaves out the closing 00 00: "3080 020101 0000" has
// its contents at 2, a length of 3, and ends at 7.
struct Framed {
    const char* name;
    const char* hex;
    uint8_t cls;
    uint32_t number;
    bool constructed, indefinite;
    size_t contentOffset, contentLength, end;
};

// In the high tag number case, 9f is the context class with all five number bits set, so the
// number follows in groups of seven bits: 81 48 gives 1 * 128 + 72 = 200. Three tag octets and one
// length octet put the contents at 4, and one octet of contents ends the element at 5.
const Framed kFramedCases[] = {
    {"short length", "0403616263", ber::kUniversal, 4, false, false, 2, 3, 5},
    {"long length", "04810161", ber::kUniversal, 4, false, false, 3, 1, 4},
    {"high tag number", "9f8148 0100", ber::kContext, 200, false, false, 4, 1, 5},
    {"application, constructed", "6203020105", ber::kApplication, 2, true, false, 2, 3, 5},
    {"private", "c000", ber::kPrivate, 0, false, false, 2, 0, 2},
    {"indefinite", "3080 020101 0000", ber::kUniversal, 16, true, true, 2, 3, 7},
    // The end-of-contents octets of inner indefinite lengths do not close
    // the outer one.
    {"nested indefinite", "3080 3080 020101 0000 0000", ber::kUniversal, 16, true, true, 2, 7, 11},
    {"definite inside indefinite", "a080 04020000 0000", ber::kContext, 0, true, true, 2, 4, 8},
};

TEST(Ber, ElementsAreFramed) {
    for (const Framed& c : kFramedCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = bytes(c.hex);
        ber::Tlv t;
        ber::Error e;
        // A failed read ends the whole test here, since the expectations below would have no
        // element to look at; the remaining cases are then not run.
        ASSERT_TRUE(ber::readTlv(b.data(), b.size(), 0, ber::Rules::Ber, &t, &e)) << e.message;
        EXPECT_EQ(t.tag.cls, c.cls);
        EXPECT_EQ(t.tag.number, c.number);
        EXPECT_EQ(t.constructed, c.constructed);
        EXPECT_EQ(t.indefinite, c.indefinite);
        EXPECT_EQ(t.contentOffset, c.contentOffset);
        EXPECT_EQ(t.contentLength, c.contentLength);
        EXPECT_EQ(t.end, c.end);
    }
}

struct Unframed {
    const char* name;
    // A std::string, unlike the one in Framed, because the nesting case is built at run time.
    std::string hex;
    // The byte the error must name. It is the start of the element when the fault concerns the
    // element as a whole, as when 0405 declares more than is left (0), or the octet at fault, as
    // the FF in 04ff (1).
    size_t offset;
    const char* message;
};

TEST(Ber, MalformedElementsNameTheirByte) {
    std::string deep;
    // The loop runs to kMaxNesting inclusive, one opening more than the limit. Each opening takes
    // two bytes, so the one too many starts at 2 * kMaxNesting, the offset expected below. With
    // one opening fewer, the input would fail for its missing end-of-contents instead.
    for (int i = 0; i <= ber::kMaxNesting; i++) deep += "3080";
    // Two cases sit on 32-bit edges. The tag 1f 90 80 80 80 00 holds the seven-bit groups 16, 0,
    // 0, 0, 0, which is 16 * 2^28 = 2^32, the first number that does not fit. The length FFFFFFFF
    // after a header of 6 octets would wrap to an end of 5 in 32 bits, which lies inside the seven
    // bytes given.
    const Unframed kCases[] = {
        {"empty header", "30", 0, "ends inside the header"},
        {"length past the end", "0405616263", 0, "declares 5 contents octets; the encoding has 3 left"},
        {"reserved length", "04ff", 1, "0xFF is reserved"},
        {"length of nine octets", "0489010000000000000000", 1, "a length of 9 octets is too large"},
        // A length that would overflow a 32-bit size is refused, not wrapped.
        {"length of four gigabytes", "0484ffffffff00", 0, "declares 4294967295 contents octets"},
        {"primitive indefinite", "0480", 1, "primitive element has the indefinite length"},
        {"tag padding", "1f8001", 1, "padding octet 0x80"},
        {"short tag in the long form", "1f0500", 0, "tag number 5 is written in the long form"},
        {"tag past 32 bits", "1f9080808000", 0, "does not fit 32 bits"},
        {"no end-of-contents", "3080020101", 0, "ends before the end-of-contents"},
        {"end-of-contents with a length", "3080 0001 00", 2, "end-of-contents octets are 00 00"},
        {"end-of-contents at the top", "0000", 0, "end-of-contents octets stand where an element is expected"},
        {"indefinite nesting", deep, 2 * ber::kMaxNesting, "nest deeper than"},
    };
    for (const Unframed& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = bytes(c.hex);
        ber::Tlv t;
        ber::Error e;
        ASSERT_FALSE(ber::readTlv(b.data(), b.size(), 0, ber::Rules::Ber, &t, &e));
        EXPECT_EQ(e.offset, c.offset) << e.message;
        // The offset must match exactly, but the message only has to contain the expected part, so
        // the wording around it may change.
        EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    }
}

TEST(Ber, TextForms) {
    struct Case {
        const char* name;
        bool base64;
        // Positions in the messages count characters from 1, so the star in MA*C is character 3.
        // "3 0" has an even number of digits and still fails, because the blank falls between the
        // two digits of one byte.
        const char* text;
        const char* hex;    // expected bytes, or null for an error
        // Set exactly when hex is null. The failing branch hands it to find, which must not be
        // given a null pointer.
        const char* error;
    } const kCases[] = {
        {"base64", true, "MAMCAQU=", "3003020105", nullptr},
        {"base64 over lines", true, "MAMC\r\nAQU=\n", "3003020105", nullptr},
        {"base64 bad digit", true, "MA*C", nullptr, "character 3, '*', is not a base64 digit"},
        {"base64 after padding", true, "MA==MA", nullptr, "follows the '=' padding"},
        {"base64 cut", true, "MAMCA", nullptr, "whole group"},
        {"hex with colons", false, "30:03 02:01:05", "3003020105", nullptr},
        {"hex odd", false, "300", nullptr, "odd number"},
        {"hex split byte", false, "3 0", nullptr, "splits a byte"},
        {"hex bad digit", false, "3g", nullptr, "'g', is not a hexadecimal digit"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        std::string error;
        bool ok = c.base64 ? ber::decodeBase64(c.text, &out, &error) : ber::decodeHex(c.text, &out, &error);
        if (c.hex) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(out, bytes(c.hex));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// --- the command -------------------------------------------------------------

std::string binary(const std::string& hex) {
    std::vector<uint8_t> b = bytes(hex);
    // Built from the two iterators so that zero octets are kept; a constructor taking a C string
    // would stop at the first 00, and many encodings here contain one.
    return std::string(b.begin(), b.end());
}

// Universal tags only: what the JSON schema format can say.
const char kRecords[] = R"({
  "types": {
    "Record": {"type": "SEQUENCE", "components": [
      {"name": "id", "type": "INTEGER", "constraint": {"range": [0, 100]}},
      {"name": "name", "type": "IA5String", "constraint": {"size": [1, 8]}, "optional": true},
      {"name": "flag", "type": "BOOLEAN", "default": false},
      {"name": "tags", "type": "SET OF", "element": {"type": "INTEGER"}, "optional": true},
      {"name": "data", "type": "OCTET STRING", "optional": true}]},
    "Open": {"type": "SEQUENCE", "extensible": true, "components": [
      {"name": "id", "type": "INTEGER"}]},
    "Bits": {"type": "BIT STRING"},
    "When": {"type": "UTCTime"},
    "Big": {"type": "INTEGER", "width": 8},
    "Small": {"type": "INTEGER", "width": 1}
  }
})";

// One run of check on one line of hexadecimal input. For example, 3006 020165 160161 holds the id
// 65, which is 101 and outside 0 to 100, so it decodes but is reported as violation 21 at
// Record.id.
struct Verdict {
    const char* name;
    const char* in;    // --in
    const char* type;
    const char* hex;
    // The exit status: 0 when the value conforms, 1 when it decodes but breaks a constraint, 2
    // when it does not decode or breaks a DER rule.
    int status;
    // A part of the output. Byte numbers in it count from the start of the encoding. In the
    // unsorted SET OF, the set's header stands at 5, its first element 02010a at 7 and the second,
    // 020105, at 10; the error names byte 10, the element that should have come earlier.
    const char* expected;
};

// Each encoding is a line of --hex input: verdicts and decoding errors with
// the byte and the path.
const Verdict kVerdictCases[] = {
    {"conforming", "ber", "Record", "3006020105160161", 0, "<stdin>:1: ok"},
    {"violation at a path", "ber", "Record", "3006020165160161", 1,
     "violation 21 at Record.id (INTEGER): the INTEGER lies outside the permitted range; value 101"},
    {"size violation", "ber", "Record", "300e020101160961626364656667686a", 1, "violation 24 at Record.name"},
    {"indefinite length", "ber", "Record", "30800201051601610000", 0, ": ok"},
    {"constructed string", "ber", "Record", "3080020105248004016104016200000000", 0, ": ok"},
    {"set of", "ber", "Record", "3008020101310302010a", 0, ": ok"},
    {"unknown extension passed over", "ber", "Open", "3007020101a1020500", 0, ": ok"},
    {"missing component", "ber", "Record", "30031601610000", 2,
     "bad value at Record: byte 2: expected id of Record, found [UNIVERSAL 22]"},
    // An extensible type passes over an element it does not know, and then
    // misses its component.
    {"component not of the type", "ber", "Open", "3003040100", 2, "byte 5: the encoding of Open ends without its component id"},
    // DER holds an unknown addition to where additions stand.
    {"component not of the type under DER", "der", "Open", "3003040100", 2,
     "byte 2: the element [UNIVERSAL 4] is no component of Open, and an unknown addition stands only after the known "
     "ones; expected id"},
    {"element of no component", "ber", "Record", "3006020101050000", 2,
     "Record has no component for the element [UNIVERSAL 5]"},
    {"wrong top tag", "ber", "Record", "310302010100", 2, "byte 0: expected Record, found an element tagged [UNIVERSAL 17]"},
    {"bytes after the value", "ber", "Small", "02010100", 2, "byte 3: 1 bytes follow the value's encoding"},
    {"integer past its width", "ber", "Small", "02020100", 2, "the integer 0100H does not fit a 1-byte Small"},
    {"integer at its width", "ber", "Big", "02087fffffffffffffff", 0, ": ok"},
    {"integer not shortest", "ber", "Big", "02020001", 2, "not in its shortest form"},
    {"bit string", "ber", "Bits", "030206c0", 0, ": ok"},
    {"bit string unused bits", "ber", "Bits", "030208c0", 2, "cannot leave 8 bits unused"},
    {"boolean of two octets", "ber", "Record", "3007020101010200ff", 2, "a BOOLEAN has one contents octet, not 2"},
    {"time", "der", "When", "170d3234303232393132333030305a", 0, ": ok"},
    // DER: each rule named, with the place in the value.
    {"length not shortest", "der", "Record", "308106020105160161", 2,
     "bad value at Record: not DER: byte 0: der-length-not-shortest: the length 6 is not in its shortest form"},
    {"indefinite under DER", "der", "Record", "30800201050000", 2, "der-indefinite-length"},
    {"constructed string under DER", "der", "Record", "300b0201052406040161040162", 2,
     "at Record.data: not DER: byte 5: der-constructed-string"},
    {"boolean not FF", "der", "Record", "3006020101010101", 2,
     "bad value at Record.flag: not DER: byte 7: der-boolean-not-canonical: TRUE is encoded as 01"},
    {"default encoded", "der", "Record", "3006020101010100", 2,
     "at Record.flag: not DER: byte 5: der-default-value-encoded: flag is encoded with its DEFAULT value"},
    {"set of out of order", "der", "Record", "300b020101310602010a020105", 2,
     "at Record.tags: not DER: byte 10: der-set-of-not-sorted"},
    {"bit string padding", "der", "Bits", "030206c1", 2, "der-bit-string-padding-not-zero"},
    // UTCTime "2402291230Z": no seconds; "240229123000+0100": an offset.
    {"time without seconds", "der", "When", "170b323430323239313233305a", 2,
     "der-time-not-canonical: \"2402291230Z\" does not end in Z after 12 digits"},
    {"time with an offset", "der", "When", "17113234303232393132333030302b30313030", 2, "der-time-not-canonical"},
    {"time with an offset under BER", "ber", "When", "17113234303232393132333030302b30313030", 0, ": ok"},
    {"every rule named", "der", "Record", "3081080201010101013100", 2,
     "der-length-not-shortest: the length 8 is not in its shortest form; at Record.flag"},
};

TEST(Ber, VerdictsOfEncodings) {
    Files f;
    std::string schema = f.write("records.json", kRecords);
    for (const Verdict& c : kVerdictCases) {
        SCOPED_TRACE(c.name);
        // The second argument of run is the standard input, which is why places are reported as
        // <stdin>:1, the first line.
        Result r = run({"check", "--hex", "--in", c.in, schema, c.type}, c.hex);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

// A file of concatenated encodings: each value checked, the next read after
// a value that does not decode, and a value that cannot be framed ends the
// file with a message.
TEST(Ber, ConcatenatedEncodings) {
    Files f;
    std::string schema = f.write("records.json", kRecords);
    struct Case {
        const char* name;
        std::string file;
        int status;
        // Expected in this order, each directly after the file's name. @ gives the byte where a
        // binary value starts, and a colon the line of a PEM block's BEGIN. Bytes inside a message
        // count from the start of the file: in the first case the bad value starts at 5, its
        // header takes two octets, and the fault is at byte 7.
        std::vector<std::string> lines;
    } const kCases[] = {
        {"three values, one bad",
         binary("3003020105" "3003040105" "30800201070000"), 2,
         {"@0: ok", "@5: bad value at Record: byte 7: expected id of Record, found [UNIVERSAL 4]", "@10: ok"}},
        {"cut short", binary("3003020105" "300502"), 2,
         {"@0: ok", "@5: bad value: byte 8: the file ends inside the contents"}},
        {"header unreadable", binary("3003020105" "30ff"), 2, {"@0: ok", "@5: bad value: byte 6: the length octet 0xFF"}},
        // A length past what is held: passed over, not read into memory.
        {"too large", binary("3003020105" "048410000000" "00"), 2,
         {"@0: ok", "@5: bad value: byte 5: the value of 268435462 bytes is larger than 67108864 bytes; it is not read"}},
        {"pem", "text before\n-----BEGIN RECORD-----\nMAMCAQU=\n-----END RECORD-----\n"
                "-----BEGIN RECORD-----\nMAMCAWU=\n-----END RECORD-----\n", 1,
         {":2: ok", ":5: violation 21 at Record.id"}},
        {"pem bad base64", "-----BEGIN X-----\nMA*C\n-----END X-----\n-----BEGIN X-----\nMAMCAQU=\n-----END X-----\n",
         2, {":1: bad value: the PEM block's base64 text: character 3", ":4: ok"}},
        {"pem without end", "-----BEGIN X-----\nMAMCAQU=\n", 2, {":1: bad value: no -----END X----- line"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = f.write("values", c.file);
        Result r = run({"check", schema, "Record", path});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Each search starts from the previous match, so the order of the lines is checked as well
        // as their presence.
        size_t at = 0;
        for (const std::string& l : c.lines) {
            size_t found = r.out.find(path + l, at);
            EXPECT_NE(found, std::string::npos) << "'" << l << "' in\n" << r.out;
            // A line that is not found leaves the position alone. Searching on from npos would
            // make each later line fail too and hide which one is missing.
            if (found != std::string::npos) at = found;
        }
        // Standard input reads the same.
        Result s = run({"check", schema, "Record", "-"}, c.file);
        // Only the status is compared, because the output names <stdin> where the first run names
        // the path.
        EXPECT_EQ(s.status, c.status) << s.out << s.err;
    }
}

// Values laid out from JER and encoded: DER's choices made (a DEFAULT value
// left out, a SET OF sorted, unused bits cleared).
TEST(Ber, EncoderWritesDer) {
    // Declared first and so destroyed last, after the model and the table pointer that are derived
    // from it.
    std::unique_ptr<valchek::CompiledSchema> schema = valchek::compileSchema(kRecords, "records.json");
    const SchemaTables* tables = schema->tables.tables();
    ber::Model model = valchek::berModelOf(*schema, tables);
    struct Case {
        const char* name;
        const char* type;
        const char* jer;
        // The DER expected. -129 needs two octets, FF7F, since one reaches only down to -128. The
        // bits c1 with length 2 keep their first two bits, 11, and the other six are cleared,
        // which gives c0 after an unused count of 06.
        const char* hex;
    } const kCases[] = {
        {"default left out", "Record", R"({"id": 5, "flag": false})", "3003020105"},
        {"default given otherwise", "Record", R"({"id": 5, "flag": true})", "30060201050101ff"},
        {"set of sorted", "Record", R"({"id": 5, "tags": [10, 1]})", "300b02010531060201010201 0a"},
        {"negative integer", "Big", "-129", "0202ff7f"},
        {"bits", "Bits", R"({"value": "c1", "length": 2})", "030206c0"},
        {"time", "When", R"("240229123000Z")", "170d3234303232393132333030305a"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new arena for each case, declared ahead of the layout so that it is still alive when
        // the encoder reads layout.value.
        kit::Arena arena;
        uint16_t type = schema->named.at(c.type);
        valchek::Layout layout =
            valchek::writeValue(*schema, type, valchek::parseJson(c.jer, "value"), arena);
        ber::Encoder encoder(model);
        std::vector<uint8_t> der;
        // Fatal, because after a failed encoding the comparison below would only repeat the
        // failure with less to say than encoder.error().
        ASSERT_TRUE(encoder.encode(type, layout.value, &der)) << encoder.error();
        EXPECT_EQ(der, bytes(c.hex));
    }
}

// The format is told from the content: JER text, PEM, binary.
TEST(Ber, FormatToldFromTheContent) {
    Files f;
    std::string schema = f.write("records.json", kRecords);
    // Neither --in nor --hex is given in this run or the next two, so the command has only the
    // input itself to go by.
    Result jer = run({"check", schema, "Record"}, "{\"id\": 5}\n");
    EXPECT_EQ(jer.status, 0) << jer.out << jer.err;
    Result der = run({"check", schema, "Record"}, binary("3003020105"));
    EXPECT_EQ(der.status, 0) << der.out << der.err;
    EXPECT_NE(der.out.find("<stdin>@0: ok"), std::string::npos) << der.out;
    // The id 65 is 101, past the range. In JSON the place and the path are fields of their own
    // instead of parts of one line.
    Result json = run({"check", "--json", schema, "Record"}, binary("3003020165"));
    EXPECT_NE(json.out.find("\"offset\":0"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"path\":\"Record.id\""), std::string::npos) << json.out;
    // Only the status is checked: 2, the same as for input that does not decode.
    EXPECT_EQ(run({"check", "--hex", "--in", "jer", schema, "Record"}, "00").status, 2);
}

}  // namespace
