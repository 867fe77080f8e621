// Real data no one here wrote: every certificate of Debian's ca-certificates
// checked as DER against PKIX1Explicit-2009 and its imports, and mutated
// copies of one that must fail at the right place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "asn1_schema.h"
#include "command.h"
#include "encoded.h"
#include "in_process.h"
#include "text_forms.h"

namespace {

namespace fs = std::filesystem;
using in_process::Files;
using in_process::Result;
using in_process::run;

const std::string kPkix = std::string(VALCHEK_CORPUS_DIR) + "/pkix-2009";
const std::string kCertificates = "/usr/share/ca-certificates/mozilla";

// The certificates are checked against RFC 5912's modules, which are in the
// corpus beside the repository (CI has it); a clone alone skips them.
class RealData : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        if (!fs::exists(fs::u8path(kPkix + "/PKIX1Explicit-2009.asn1"), ec))
            GTEST_SKIP() << "skipped: " << kPkix << " is not beside the repository (the corpus of ASN.1 modules)";
    }
};

std::vector<std::string> certificateFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kCertificates, ec))
        if (e.path().extension() == ".crt") files.push_back(e.path().u8string());
    std::sort(files.begin(), files.end());
    return files;
}

// A file by its UTF-8 name (some certificates' names are not ASCII, which
// Windows' narrow file names cannot hold).
std::string readText(const std::string& utf8) {
    std::ifstream in(fs::u8path(utf8), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << utf8;
    return all.str();
}

std::vector<std::string> checkArgs(const std::vector<std::string>& values) {
    std::vector<std::string> args{"check", "--in", "der", "--jobs", "4", kPkix + "/PKIX1Explicit-2009.asn1",
                                  "--import", kPkix, "Certificate"};
    args.insert(args.end(), values.begin(), values.end());
    return args;
}

// Every certificate conforms to RFC 5280's own module too, written in the
// 1988 syntax: its ANY and ANY DEFINED BY hold the parameters and attribute
// values as their encodings, and the listing on standard error names them
// as not checked.
TEST_F(RealData, EveryCertificateConformsToThe1988Module) {
    std::vector<std::string> files = certificateFiles();
    ASSERT_GE(files.size(), 100u) << kCertificates << ": Debian's ca-certificates (scripts/setup.sh installs it)";
    std::string module = std::string(VALCHEK_CORPUS_DIR) + "/standards/ietf/rfc5280.asn";
    if (!fs::exists(module)) GTEST_SKIP() << "no RFC 5280 module at " << module;
    std::vector<std::string> args{"check", "--in", "der", "--jobs", "4", module, "Certificate"};
    args.insert(args.end(), files.begin(), files.end());
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string summary = std::to_string(files.size()) + " values, " + std::to_string(files.size()) + " ok";
    EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("rfc5280.asn:350:30: ANY DEFINED BY algorithm"), std::string::npos) << r.err;
}

// Every certificate conforms: none of them breaks a constraint of the
// modules, and the algorithm parameters inside each (open types of the
// algorithm object sets) decode and conform too. Two roots break one DER
// rule: their keyUsage (03 03 07 06 00) keeps a named bit list's trailing
// zero bits (X.690 11.2.2).
TEST_F(RealData, EveryCertificateOfCaCertificatesConforms) {
    std::vector<std::string> files = certificateFiles();
    ASSERT_GE(files.size(), 100u) << kCertificates << ": Debian's ca-certificates (scripts/setup.sh installs it)";
    size_t trailing = 0;
    for (const std::string& f : files) trailing += f.find("Trustwave_Global_ECC_P") != std::string::npos;
    // Both layouts a host's compiler may choose: behind pointers, or held
    // in the value where bounded.
    for (const char* layout : {"pointers", "inline"}) {
        SCOPED_TRACE(layout);
        std::vector<std::string> args = checkArgs(files);
        args.insert(args.begin() + 1, {"--layout", layout});
        Result r = run(args);
        EXPECT_EQ(r.status, trailing ? 2 : 0) << r.out << r.err;
        std::string summary = std::to_string(files.size()) + " values, " + std::to_string(files.size() - trailing) +
                              " ok, 0 violations, " + std::to_string(trailing) + " bad";
        EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;
        size_t named = 0;
        for (const std::string& line : r.lines()) {
            if (line.find(": ok") != std::string::npos) continue;
            EXPECT_NE(line.find("extnValue: not DER"), std::string::npos) << line;
            named += line.find("der-named-bits-trailing-zero") != std::string::npos;
        }
        EXPECT_EQ(named, trailing) << r.out;
    }
}

// One certificate's DER, spoilt in ways that a decoder, a DER linter and
// the checker each tell.
TEST_F(RealData, MutatedCertificatesFailAtTheirPlace) {
    std::vector<std::string> files = certificateFiles();
    ASSERT_FALSE(files.empty());
    // The first certificate with a critical extension and an RSA signature.
    std::vector<uint8_t> der;
    for (const std::string& f : files) {
        std::istringstream in(readText(f));
        std::string line, base64;
        bool inside = false;
        while (std::getline(in, line)) {
            if (line.rfind("-----BEGIN", 0) == 0) inside = true;
            else if (line.rfind("-----END", 0) == 0) break;
            else if (inside) base64 += line;
        }
        std::string error;
        ASSERT_TRUE(ber::decodeBase64(base64, &der, &error)) << f << ": " << error;
        std::string s(der.begin(), der.end());
        if (s.find(std::string("\x01\x01\xff", 3)) != std::string::npos &&
            s.find(std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x01", 8)) != std::string::npos)
            break;
    }
    std::string original(der.begin(), der.end());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = original;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    // The signature algorithm's OID: 1.2.840.113549.1.1.x, then NULL.
    size_t rsa = original.find(std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x01", 8));
    ASSERT_NE(rsa, std::string::npos);
    std::string oidAndNull = original.substr(rsa, 11);
    // The issuer's countryName (2.5.4.6) and the first letter of its code.
    size_t c = original.find(std::string("\x06\x03\x55\x04\x06\x13\x02", 7));
    ASSERT_NE(c, std::string::npos);
    std::string country = original.substr(c, 8);
    struct Case {
        const char* name;
        std::string der;
        int status;
        std::string expected;
    } const kCases[] = {
        {"as issued", original, 0, "@0: ok"},
        {"critical as 01", replaced(std::string("\x01\x01\xff", 3), std::string("\x01\x01\x01", 3)), 2,
         ".critical: not DER: byte"},
        {"country not printable", replaced(country, country.substr(0, 7) + "*"), 1,
         "violation 26 at Certificate.toBeSigned.issuer"},
        {"parameters not NULL", replaced(oidAndNull, oidAndNull.substr(0, 9) + std::string("\x04\x00", 2)), 2,
         "bad value at Certificate.toBeSigned.signature.parameters: "},
        {"cut short", original.substr(0, original.size() - 1), 2, "the file ends inside the contents"},
        {"two certificates", original + original, 0, "@" + std::to_string(original.size()) + ": ok"},
    };
    Files dir;
    // An extension's contents: the first basicConstraints that gives a
    // pathLenConstraint, made -128, outside INTEGER (0..MAX), which only
    // the extension's own type, decoded from extnValue, tells.
    std::string pathLen;
    for (const std::string& f : files) {
        std::string text = readText(f), base64, error;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("-----", 0) != 0) base64 += line;
        std::vector<uint8_t> b;
        ASSERT_TRUE(ber::decodeBase64(base64, &b, &error));
        std::string s(b.begin(), b.end());
        size_t ext = s.find(std::string("\x06\x03\x55\x1d\x13", 5));
        size_t at = ext == std::string::npos ? ext : s.find(std::string("\x30\x06\x01\x01\xff\x02\x01", 7), ext);
        if (at == std::string::npos || at > ext + 16) continue;
        s[at + 7] = '\x80';
        pathLen = s;
        break;
    }
    ASSERT_FALSE(pathLen.empty());
    Result negative = run(checkArgs({dir.write("path-length.der", pathLen)}));
    EXPECT_EQ(negative.status, 1) << negative.out;
    EXPECT_NE(negative.out.find("].extnValue.pathLenConstraint (pathLenConstraint INTEGER (0..MAX)): value -128"),
              std::string::npos)
        << negative.out;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Result r = run(checkArgs({dir.write("certificate.der", c.der)}));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

// The decoder and the encoder are each other's inverse on DER: every
// certificate decoded into the tables' layout and encoded again gives its
// own octets back, and so does every SNMP message of the example capture.
TEST_F(RealData, DecodedValuesEncodeBackToTheirDer) {
    struct Source {
        std::string module, import, type;
        std::vector<std::string> files;
    } const kSources[] = {
        {kPkix + "/PKIX1Explicit-2009.asn1", kPkix, "Certificate", certificateFiles()},
        {std::string(VALCHEK_SOURCE_DIR) + "/examples/snmp/snmpv2c-message.asn1", "", "Message",
         {std::string(VALCHEK_SOURCE_DIR) + "/examples/snmp/capture.ber"}},
    };
    for (const Source& src : kSources) {
        for (const char* layout : {"pointers", "inline"}) {
            SCOPED_TRACE(src.type + " " + layout);
            valchek::Asn1Options o;
            o.layout = layout;
            o.paths = {src.module};
            if (!src.import.empty()) o.imports = {src.import};
            o.type = src.type;
            std::unique_ptr<valchek::CompiledSchema> schema = valchek::compileAsn1(o);
            const SchemaTables* tables = schema->tables.tables();
            ber::Model model = valchek::berModelOf(*schema, tables);
            uint16_t type = schema->named.at(src.type);
            ber::Decoder decoder(model, ber::Rules::Der);
            ber::Encoder encoder(model);
            ber::Arena arena;
            size_t values = 0;
            for (const std::string& f : src.files) {
                std::string text = readText(f), all;
                std::vector<uint8_t> bytes;
                std::string error;
                if (text.rfind("-----BEGIN", 0) == 0) {
                    std::istringstream in(text);
                    for (std::string line; std::getline(in, line);)
                        if (line.rfind("-----", 0) != 0) all += line;
                    ASSERT_TRUE(ber::decodeBase64(all, &bytes, &error)) << f << ": " << error;
                } else {
                    bytes.assign(text.begin(), text.end());
                }
                for (size_t at = 0; at < bytes.size();) {
                    ber::Tlv tlv;
                    ber::Error e;
                    ASSERT_TRUE(ber::readTlv(bytes.data(), bytes.size(), at, ber::Rules::Der, &tlv, &e)) << f;
                    arena.reset();
                    void* value = decoder.decode(type, bytes.data() + at, tlv.end - at, arena);
                    ASSERT_NE(value, nullptr) << f << "@" << at << ": " << decoder.error().message;
                    std::vector<uint8_t> again;
                    ASSERT_TRUE(encoder.encode(type, value, &again)) << f << "@" << at << ": " << encoder.error();
                    EXPECT_EQ(again, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + tlv.end)) << f << "@" << at;
                    at = tlv.end;
                    values++;
                }
            }
            EXPECT_GE(values, src.files.size());
        }
    }
}

// Certificates garbled and cut short: each ends in a verdict or a message,
// never a crash or a read out of bounds (the sanitizer build runs this).
TEST_F(RealData, GarbledCertificatesEndInAVerdict) {
    std::vector<std::string> files = certificateFiles();
    ASSERT_GE(files.size(), 4u);
    std::vector<std::string> ders;
    for (size_t i = 0; i < files.size(); i += files.size() / 4) {
        std::istringstream in(readText(files[i]));
        std::string line, base64;
        while (std::getline(in, line))
            if (line.rfind("-----", 0) != 0) base64 += line;
        std::vector<uint8_t> der;
        std::string error;
        ASSERT_TRUE(ber::decodeBase64(base64, &der, &error)) << error;
        ders.emplace_back(der.begin(), der.end());
    }
    uint32_t random = 2024;
    auto next = [&random] { return random = random * 1103515245u + 12345u; };
    // One value a line of hexadecimal, so that each is decoded on its own.
    std::string all;
    auto hex = [](const std::string& v) {
        static const char kDigits[] = "0123456789abcdef";
        std::string h;
        for (unsigned char c : v) h += {kDigits[c >> 4], kDigits[c & 15]};
        return h + "\n";
    };
    for (int round = 0; round < 300; round++) {
        std::string v = ders[round % ders.size()];
        int kind = round % 3;
        if (kind == 0) {
            for (int k = 0; k < 3; k++) v[next() % v.size()] = static_cast<char>(next() >> 24);
        } else if (kind == 1) {
            v.resize(next() % v.size());
        } else {
            // A byte of a header: tags and lengths are where decoders break.
            size_t at = next() % std::min<size_t>(v.size(), 64);
            v[at] = "\x00\x1f\x30\x80\x81\x84\xff\xa0"[next() % 8];
        }
        all += v.empty() ? "00\n" : hex(v);
    }
    Files dir;
    std::vector<std::string> args = checkArgs({dir.write("garbled.hex", all)});
    args.insert(args.begin() + 1, "--hex");
    Result r = run(args);
    EXPECT_GE(r.status, 1) << r.err;
    EXPECT_LE(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("300 values, "), std::string::npos) << r.err;
    // Indefinite lengths nested past any limit, and one level too many.
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += "\x30\x80";
    r = run(checkArgs({dir.write("garbled.der", deep)}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("nest deeper than"), std::string::npos) << r.out;
}

}  // namespace
