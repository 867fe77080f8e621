// The public modules of the corpus: each compiles with its imports, and is
// laid out in tables; the flagships check JER values with verdicts and
// messages that name the constraint as the module writes it.
#include <gtest/gtest.h>

#include <filesystem>

#include "asn1_schema.h"
#include "command.h"
#include "compiler.h"
#include "../command/in_process.h"

namespace {

namespace fs = std::filesystem;
using in_process::Result;
using in_process::run;

// Root folder of the corpus, fixed at build time. The tables below give paths relative to it, and
// the tests join them with a slash.
const std::string kCorpus = VALCHEK_ASN1_CORPUS;

// A missing path yields false, not an exception, so a checkout without the corpus skips these
// tests instead of failing them.
bool haveCorpus() { return fs::is_directory(kCorpus); }

// The corpus's own folders. pycrate/ holds whole module groups, each compiled
// as a group of its own, so its modules are not imports of these.
const std::vector<std::string> kCorpusFolders = {kCorpus + "/pkix-2009", kCorpus + "/standards"};

// One module and the outcome of compiling it with the whole corpus open to its imports.
struct CorpusCase {
    const char* name;
    const char* file;      // under the corpus
    // Matched as a substring, so a row can quote just the part of the message that matters. The
    // test tells success from failure by the first character alone, so this must be "" and not
    // null for a module that compiles.
    const char* error;     // "" when it compiles; else what the error says
};

// The number of rows must equal the number of module files under the corpus, so a module that is
// expected to fail needs a row too, with its error text. The order of rows has no effect, as each
// is compiled on its own.
const CorpusCase kCorpusCases[] = {
    {"AlgorithmInformation-2009", "pkix-2009/AlgorithmInformation-2009.asn1", ""},
    {"AttributeCertificateVersion1-2009", "pkix-2009/AttributeCertificateVersion1-2009.asn1", ""},
    {"CryptographicMessageSyntax-2009", "pkix-2009/CryptographicMessageSyntax-2009.asn1", ""},
    {"CryptographicMessageSyntaxAlgorithms-2009", "pkix-2009/CryptographicMessageSyntaxAlgorithms-2009.asn1", ""},
    {"OCSP-2024-08", "pkix-2009/OCSP-2024-08.asn1", ""},
    {"PKIX-CommonTypes-2009", "pkix-2009/PKIX-CommonTypes-2009.asn1", ""},
    {"PKIX-X400Address-2009", "pkix-2009/PKIX-X400Address-2009.asn1", ""},
    {"PKIX1-PSS-OAEP-Algorithms-2009", "pkix-2009/PKIX1-PSS-OAEP-Algorithms-2009.asn1", ""},
    {"PKIX1Explicit-2009", "pkix-2009/PKIX1Explicit-2009.asn1", ""},
    {"PKIX1Implicit-2009", "pkix-2009/PKIX1Implicit-2009.asn1", ""},
    {"PKIXAlgs-2009", "pkix-2009/PKIXAlgs-2009.asn1", ""},
    {"PKIXAttributeCertificate-2009", "pkix-2009/PKIXAttributeCertificate-2009.asn1", ""},
    {"SecureMimeMessageV3dot1-2009", "pkix-2009/SecureMimeMessageV3dot1-2009.asn1", ""},
    {"LPP 14.3.0", "standards/3gpp/lpp_14_3_0.asn", ""},
    {"RRC 14.4.0", "standards/3gpp/rrc_14_4_0.asn", ""},
    {"RRC 8.6.0", "standards/3gpp/rrc_8_6_0.asn", ""},
    {"S1AP 14.4.0", "standards/3gpp/s1ap_14_4_0.asn", ""},
    // DSRC and MAPEM import a REGION module that the corpus lacks.
    {"DSRC", "standards/cen/dsrc.asn", "module REGION, imported by DSRC, is in none of the files given"},
    {"vehicle data", "standards/cen/electronic_registration_identification_vehicle_data_module.asn", ""},
    {"CAM 1.3.2", "standards/etsi/cam_pdu_descriptions_1_3_2.asn", ""},
    {"ITS container 1.2.1", "standards/etsi/its_container_1_2_1.asn", ""},
    {"MAPEM 2.1.1", "standards/etsi/mapem_2_1_1.asn", "module REGION, imported by DSRC"},
    {"IEEE 1609.2", "standards/ieee/ieee1609_2.asn", ""},
    {"RFC 1155", "standards/ietf/rfc1155.asn", ""},
    {"RFC 1157", "standards/ietf/rfc1157.asn", ""},
    // The RFCs' own text imports modules of other RFCs the corpus does not hold.
    {"RFC 2986", "standards/ietf/rfc2986.asn", "module UsefulDefinitions, imported by PKCS-10"},
    {"RFC 3161", "standards/ietf/rfc3161.asn", "module CryptographicMessageSyntax, imported by PKIXTSP"},
    {"RFC 3279", "standards/ietf/rfc3279.asn", ""},
    {"RFC 3281", "standards/ietf/rfc3281.asn", ""},
    {"RFC 3447", "standards/ietf/rfc3447.asn", "module NIST-SHA2, imported by PKCS-1"},
    {"RFC 3852", "standards/ietf/rfc3852.asn", ""},
    {"RFC 4210", "standards/ietf/rfc4210.asn", "module UsefulDefinitions, imported by PKCS-10"},
    {"RFC 4211", "standards/ietf/rfc4211.asn", ""},
    {"RFC 4511", "standards/ietf/rfc4511.asn", ""},
    {"RFC 5084", "standards/ietf/rfc5084.asn", ""},
    {"RFC 5280", "standards/ietf/rfc5280.asn", ""},
    // The transcription of X.680 uses C0 and C1 (G.1.3) without defining them.
    {"X.680", "standards/itu/x680.asn", "x680.asn:652:63: expected a defined type, found 'C0'"},
    {"X.683", "standards/itu/x683.asn", ""},
    {"X.691 A.1", "standards/itu/x691_a1.asn", ""},
    {"X.691 A.2", "standards/itu/x691_a2.asn", ""},
    {"X.691 A.3", "standards/itu/x691_a3.asn", ""},
    {"X.691 A.4", "standards/itu/x691_a4.asn", ""},
    {"OMA ULP", "standards/oma/ulp.asn", ""},
};

TEST(Corpus, EveryModuleCompilesWithItsImportsAndIsLaidOut) {
    if (!haveCorpus()) GTEST_SKIP() << "no corpus at " << kCorpus;
    size_t files = 0;
    for (const std::string& folder : kCorpusFolders)
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
            if (e.path().extension() == ".asn" || e.path().extension() == ".asn1") files++;
    // A module added to the corpus gets a row here.
    EXPECT_EQ(files, std::size(kCorpusCases));
    for (const CorpusCase& c : kCorpusCases) {
        SCOPED_TRACE(c.name);
        valchek::Asn1Options o;
        o.paths = {kCorpus + "/" + c.file};
        o.imports = kCorpusFolders;
        std::string listing, error;
        try {
            listing = valchek::describeAsn1(o);
        } catch (const valchek::InputError& e) {
            error = e.what();
        }
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(listing.find("not laid out"), std::string::npos) << listing;
    }
}

// One run of the check command: a schema, a type in it, a value, and the expected exit status and
// text. The members are plain pointers, so any string built at run time must outlive the table.
struct FlagshipCase {
    const char* name;
    const char* schema;   // under the corpus
    // Needed where the schema is a single file that imports others. Rows that name a folder leave
    // it false, since the folder supplies the modules.
    bool importAll;       // --import the corpus
    const char* type;
    const char* value;    // one JER value
    int status;
    // Searched for in standard output and standard error together, so a row can expect a verdict
    // or a usage message alike.
    const char* output;   // what the verdict line holds
};

// The two placeholders stand without quotes, so whatever replaces them must be complete JSON: a
// bare 7 for a small serial number, or text with its own quotes for a country.
const char* const kCertificate =
    R"({"toBeSigned": {"version": 2, "serialNumber": %SERIAL%, "signature": {"algorithm": "1.2.840.113549.1.1.11", "parameters": null},)"
    R"( "issuer": {"rdnSequence": [[{"type": "2.5.4.3", "value": {"utf8String": "Example CA"}}]]},)"
    R"( "validity": {"notBefore": {"utcTime": "240101000000Z"}, "notAfter": {"generalTime": "20340101000000Z"}},)"
    R"( "subject": {"rdnSequence": [[{"type": "2.5.4.6", "value": %COUNTRY%}]]},)"
    R"( "subjectPublicKeyInfo": {"algorithm": {"algorithm": "1.2.840.113549.1.1.1", "parameters": null}, "subjectPublicKey": "00"}},)"
    R"( "algorithmIdentifier": {"algorithm": "1.2.840.113549.1.1.11"}, "signature": "abcd"})";

// The counts 8 and 9 are the lengths of the placeholders, percent signs included, and must change
// with them. If a placeholder were missing, find would give npos and replace would throw
// std::out_of_range.
std::string certificate(const std::string& serial, const std::string& country) {
    std::string s = kCertificate;
    s.replace(s.find("%SERIAL%"), 8, serial);
    s.replace(s.find("%COUNTRY%"), 9, country);
    return s;
}

// The inner quotes are part of the value. The number has more than 40 digits, while 64 bits hold
// at most 20, so it travels as a JSON string.
const std::string kSerial20 = R"("1234567890123456789012345678901234567890123456")";
const std::string kGoodCertificate = certificate(kSerial20, R"("FR")");
// One character fits either layout's room, and violates SIZE (2).
const std::string kShortCountry = certificate("7", R"("F")");

// The type of each "value" depends on the "id" beside it, so the three entries exercise three
// different types. The placeholder is in the second entry, which is why the expected message
// speaks of protocolIEs[1].
const char* const kS1apHandover =
    R"({"initiatingMessage": {"procedureCode": 0, "criticality": "reject", "value": {"protocolIEs": [)"
    R"({"id": 0, "criticality": "reject", "value": 4294967295}, {"id": 8, "criticality": "reject", "value": %ENB%},)"
    R"( {"id": 1, "criticality": "reject", "value": "intralte"}]}}})";

std::string s1ap(const std::string& enb) {
    std::string s = kS1apHandover;
    s.replace(s.find("%ENB%"), 5, enb);
    return s;
}

const std::string kGoodS1ap = s1ap("5");
// 16777216 is 2^24, one more than the upper bound 16777215, so an off-by-one in the range check
// would show.
const std::string kBadS1ap = s1ap("16777216");

// The filter type contains itself: here "and" holds a "not", which holds an "equalityMatch", so
// checking has to recurse. Octet strings are written as hexadecimal digits, and an empty one is a
// value too.
const char* const kLdapSearch =
    R"({"messageID": 1, "protocolOp": {"searchRequest": {"baseObject": "", "scope": "baseObject",)"
    R"( "derefAliases": "neverDerefAliases", "sizeLimit": 0, "timeLimit": 0, "typesOnly": false,)"
    R"( "filter": {"and": [{"present": "6f"}, {"not": {"equalityMatch": {"attributeDesc": "636e", "assertionValue": "78"}}}]},)"
    R"( "attributes": []}}})";

const char* const kRrcInfo =
    R"({"message": {"c1": {"dlInformationTransfer": {"rrc-TransactionIdentifier": %ID%, "criticalExtensions":)"
    R"( {"c1": {"dlInformationTransfer-r8": {"dedicatedInfoType": {"dedicatedInfoNAS": "0741"}}}}}}}})";

// Works like the two builders above; 4 is the length of the placeholder.
std::string rrc(const std::string& id) {
    std::string s = kRrcInfo;
    s.replace(s.find("%ID%"), 4, id);
    return s;
}

const std::string kGoodRrc = rrc("2");
// The allowed range is 0..3, so 4 is the first value above it.
const std::string kBadRrc = rrc("4");

// The c_str() pointers rely on the strings being defined above: globals of one source file are
// initialised in order of definition, so moving this table before them would read strings not yet
// built. Status 0 goes with a conforming value, 1 with a violated constraint, and 2 with a request
// that cannot be carried out, such as an ambiguous type name.
const FlagshipCase kFlagshipCases[] = {
    // A serial number of 20 octets is a value (the huge representation).
    {"certificate", "pkix-2009/PKIX1Explicit-2009.asn1", true, "Certificate", kGoodCertificate.c_str(), 0, ": ok"},
    {"certificate country", "pkix-2009/PKIX1Explicit-2009.asn1", true, "Certificate", kShortCountry.c_str(), 1,
     "violation 24 at Certificate.toBeSigned.subject.rdnSequence[0][0].value (PrintableString (SIZE (2))): "
     "length 1 is outside 2"},
    {"certificate empty RDN", "pkix-2009/PKIX1Explicit-2009.asn1", true, "PKIX1Explicit-2009.Certificate",
     R"({"toBeSigned": {"serialNumber": 1, "signature": {"algorithm": "1.2.3"}, "issuer": {"rdnSequence": [[]]},)"
     R"( "validity": {"notBefore": {"utcTime": "240101000000Z"}, "notAfter": {"utcTime": "240101000000Z"}},)"
     R"( "subject": {"rdnSequence": []}, "subjectPublicKeyInfo": {"algorithm": {"algorithm": "1.2.3"}, "subjectPublicKey": ""}},)"
     R"( "algorithmIdentifier": {"algorithm": "1.2.3"}, "signature": ""})",
     1, "violation 25 at Certificate.toBeSigned.issuer.rdnSequence[0] (RelativeDistinguishedName ::= SET SIZE (1..MAX) OF"},
    {"S1AP handover", "standards/3gpp/s1ap_14_4_0.asn", false, "S1AP-PDU", kGoodS1ap.c_str(), 0, ": ok"},
    {"S1AP eNB id", "standards/3gpp/s1ap_14_4_0.asn", false, "S1AP-PDU", kBadS1ap.c_str(), 1,
     "violation 21 at S1AP-PDU.initiatingMessage.value.protocolIEs[1].value (ENB-UE-S1AP-ID ::= INTEGER "
     "(0..16777215)): value 16777216 is outside 0..16777215"},
    {"LDAP search", "standards/ietf/rfc4511.asn", false, "LDAPMessage", kLdapSearch, 0, ": ok"},
    {"LDAP message id", "standards/ietf/rfc4511.asn", false, "LDAPMessage",
     R"({"messageID": 2147483648, "protocolOp": {"unbindRequest": null}})", 1,
     "violation 21 at LDAPMessage.messageID (MessageID ::= INTEGER (0..maxInt)): value 2147483648 is outside "
     "0..2147483647"},
    {"RRC information transfer", "standards/3gpp/rrc_14_4_0.asn", false, "DL-DCCH-Message", kGoodRrc.c_str(), 0,
     ": ok"},
    // A folder of modules, and a name two of them define.
    {"folder", "pkix-2009", false, "PKIX1Explicit-2009.Certificate", kGoodCertificate.c_str(), 0, ": ok"},
    {"folder, ambiguous name", "pkix-2009", false, "Version", "1", 2,
     "'Version' is a type of more than one module (OCSP-2024-08, PKIX1Explicit-2009): write OCSP-2024-08.Version"},
    {"folder, bare name", "pkix-2009", false, "Certificate", kGoodCertificate.c_str(), 0, ": ok"},
    {"RRC transaction id", "standards/3gpp/rrc_14_4_0.asn", false, "EUTRA-RRC-Definitions.DL-DCCH-Message",
     kBadRrc.c_str(), 1,
     "(RRC-TransactionIdentifier ::= INTEGER (0..3)): value 4 is outside 0..3"},
};

TEST(Corpus, FlagshipsCheckValuesOnEitherLayout) {
    if (!haveCorpus()) GTEST_SKIP() << "no corpus at " << kCorpus;
    for (const char* layout : {"pointers", "inline"})
        for (const FlagshipCase& c : kFlagshipCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + layout);
            std::vector<std::string> args{"check", "--layout", layout, kCorpus + "/" + c.schema, c.type};
            if (c.importAll)
                for (const std::string& folder : kCorpusFolders) args.insert(args.end(), {"--import", folder});
            Result r = run(args, c.value);
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(c.output), std::string::npos) << r.out << r.err;
        }
}

// A module cut short anywhere compiles or gives a located error; the
// sanitizer build runs this too.
TEST(Corpus, ModulesCutShortGiveLocatedErrors) {
    // Unlike the table tests, this one drives the compiler class directly, so errors arrive as
    // CompileError with the name given to the text.
    if (!haveCorpus()) GTEST_SKIP() << "no corpus at " << kCorpus;
    std::string text = valchek::readFile(kCorpus + "/standards/ietf/rfc4511.asn");
    // Cuts fall at 0, 97, 194 and so on, mostly inside a definition. The loop stops before the
    // full length because the whole module compiles, as its row above says, and would count as a
    // failure here.
    for (size_t cut = 0; cut < text.size(); cut += 97) {
        SCOPED_TRACE(cut);
        // A new compilation for each cut, so that no text added for a shorter one is still
        // present.
        valchek::asn1::Compilation c;
        c.addText("cut.asn", text.substr(0, cut));
        try {
            c.compile();
            // Reached only when compile() returns normally: a shortened module has to be rejected,
            // not accepted in part.
            ADD_FAILURE() << "a module cut at byte " << cut << " compiled";
        } catch (const valchek::asn1::CompileError& e) {
            // The place is in the text, or the text holds no module at all.
            std::string what = e.what();
            // rfind with position 0 tests for a prefix, so the message must begin with the name
            // passed to addText. The second form covers cuts such as the empty text at 0, where
            // there is no place to point to.
            EXPECT_TRUE(what.rfind("cut.asn:", 0) == 0 || what == "no module to compile") << what;
        }
    }
}

}  // namespace
