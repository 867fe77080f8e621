// The module groups of the corpus's pycrate/ folder, each compiled as a
// whole as `valchek schema FOLDER` compiles it: every group compiles and
// lays out its types, or ends in one located error naming a fault of its
// own module text (docs/schema.md lists them). And the TCAP/MAP capture's
// messages against the MAP group, each with its verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "asn1_schema.h"
#include "schema_file.h"
#include "../command/in_process.h"

namespace {

namespace fs = std::filesystem;

const std::string kGroups = std::string(VALCHEK_ASN1_CORPUS) + "/pycrate";

struct GroupCase {
    const char* group;
    // "" when it compiles; else the error after "GROUP/" (%GROUP% stands
    // for the group's folder where the message names a second place).
    const char* error;
    // Types that cannot be laid out (a DEFAULT the tables cannot hold).
    int notLaidOut = 0;
};

const GroupCase kGroupCases[] = {
    {"3GPP_CAP_29078", "CAP-datatypes.asn:35:2: 'GSN-Address' is imported from MAP-MS-DataTypes, which does not export it"},
    {"3GPP_CDR_32298", "CAP-datatypes.asn:35:2: 'GSN-Address' is imported from MAP-MS-DataTypes, which does not export it"},
    {"3GPP_EUTRAN_LPP_36355", ""},
    {"3GPP_EUTRAN_LPPa_36455", ""},
    {"3GPP_EUTRAN_M2AP_36443", ""},
    {"3GPP_EUTRAN_M3AP_36444", ""},
    {"3GPP_EUTRAN_RRC_36331", ""},
    {"3GPP_EUTRAN_S1AP_36413", ""},
    {"3GPP_EUTRAN_SLmAP_36459", ""},
    {"3GPP_EUTRAN_X2AP_36423", ""},
    {"3GPP_EUTRAN_XwAP_36463", ""},
    {"3GPP_GERAN_RRLP_44031", ""},
    {"3GPP_LIX_33128", ""},
    {"3GPP_LI_33108", ""},
    {"3GPP_MAP_29002", "MAP-Frame.asn:8:2: module TCAPMessages, imported by MAP-Frame, is in none of the files given (add it with --import)"},
    {"3GPP_MULT_E1AP_37483", ""},
    {"3GPP_MULT_LPP_37355", ""},
    {"3GPP_NR_E1AP_38463", ""},
    {"3GPP_NR_F1AP_38473", ""},
    {"3GPP_NR_NGAP_38413", ""},
    {"3GPP_NR_NRPPa_38455", ""},
    {"3GPP_NR_RRC_38331", ""},
    {"3GPP_NR_XnAP_38423", ""},
    {"3GPP_SS_24080", ""},
    {"3GPP_UTRAN_HNBAP_25469", ""},
    {"3GPP_UTRAN_NBAP_25433", ""},
    {"3GPP_UTRAN_PCAP_25453", ""},
    {"3GPP_UTRAN_RANAP_25413", ""},
    {"3GPP_UTRAN_RNA_25471", ""},
    {"3GPP_UTRAN_RNSAP_25423", ""},
    {"3GPP_UTRAN_RRC_25331", ""},
    {"3GPP_UTRAN_RUA_25468", ""},
    {"3GPP_UTRAN_SABP_25419", ""},
    {"ANSI_TCAP", ""},
    {"ETSI_ITS_CAM_EN302637_2", ""},
    {"ETSI_ITS_DENM_EN302637_3", ""},
    {"ETSI_ITS_IEEE1609_2", ""},
    {"ETSI_ITS_IEEE1609_2_1", ""},
    {"ETSI_ITS_IS_TS103301", ""},
    {"ETSI_ITS_VAM_TS103300_3", ""},
    {"ETSI_ITS_r1318", ""},
    {"ETSI_LI_101671", ""},
    {"ETSI_MAP_0902", ""},
    {"GSMA_TAP3_17102014", ""},
    {"IETF_Kerberos_RFC4120", ""},
    {"IETF_LDAP_RFC4511", ""},
    {"IETF_PKI_RFC3281", ""},
    {"IETF_PKI_RFC3370", "", 1},
    {"IETF_PKI_RFC3447", ""},
    {"IETF_PKI_RFC3565", "CMSAesRsaesOaep.asn:11:7: module PKIXExplicit88, imported by CMSAesRsaesOaep, is in none of the files given (did you mean 'PKIX1Explicit88'?)"},
    {"IETF_PKI_RFC4055", "", 2},
    {"IETF_PKI_RFC4108", ""},
    {"IETF_PKI_RFC4998", ""},
    {"IETF_PKI_RFC5035", ""},
    {"IETF_PKI_RFC5083", ""},
    {"IETF_PKI_RFC5084", ""},
    {"IETF_PKI_RFC5280", ""},
    {"IETF_PKI_RFC5480", ""},
    {"IETF_PKI_RFC5652", ""},
    {"IETF_PKI_RFC5755", "PKIXAttributeCertificate-2008.asn:24:31: 'CRLDistributionPoint' is imported from PKIX1Implicit88, which neither defines nor imports it (did you mean 'CRLDistributionPoints'?)"},
    {"IETF_PKI_RFC5911", ""},
    {"IETF_PKI_RFC5912", ""},
    {"IETF_PKI_RFC5958", "AsymmetricKeyPackageModuleV1.asn:67:38: the set is not of class 'PUBLIC-KEY' (in this instance of AlgorithmIdentifier{}, at %GROUP%/AlgorithmInformation-2009.asn:406:43)"},
    {"IETF_PKI_RFC6268", ""},
    {"IETF_PKI_RFC7292", "PKCS-12.asn:20:2: module UsefulDefinitions, imported by PKCS-12, is in none of the files given (add it with --import)"},
    {"IETF_SNMP", ""},
    {"ITUT_H225_2009-12", ""},
    {"ITUT_H235_2014-01", ""},
    {"ITUT_H245_2011-05", ""},
    {"ITUT_H248_2013-03", ""},
    {"ITUT_Q773_1997-06", ""},
    {"ITUT_Q775_1997-06", ""},
    {"ITUT_T124_2007-01", ""},
    {"ITUT_T125_1998-02", ""},
    {"ITUT_T128_1998-02", ""},
    {"ITUT_X509_2012-10", ""},
    {"ITUT_X509_2016-10", ""},
    {"ITUT_X520_2016-10", ""},
    {"NCBI_201702", ""},
    {"NCBI_all_201702", ""},
    {"NIST_CRYPTO", "NIST-SIG.asn:12:20: expected the type of the value id-dsa-with-sha224 before '::=' (id-dsa-with-sha224 Type ::= value)"},
    {"OMA_ILP", ""},
    {"OMA_LPPe", ""},
    {"OMA_ULP", ""},
    {"Pycrate_TCAP", ""},
    {"Pycrate_TCAP_CAP", "CAP-datatypes.asn:35:2: 'GSN-Address' is imported from MAP-MS-DataTypes, which does not export it"},
    {"Pycrate_TCAP_MAP", ""},
    {"Pycrate_TCAP_MAPv2", ""},
    {"Pycrate_TCAP_MAPv2v3", "EricssonMAP-Extensions.asn:26:2: 'RequestedEquipmentInfo' is imported from MAP-MS-DataTypes, which does not export it"},
    {"TCA_eUICCPP_IFTv2", ""},
    {"TCA_eUICCPP_IFTv3", ""},
};

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

TEST(Groups, EachCompilesOrNamesItsFault) {
    if (!fs::is_directory(kGroups)) GTEST_SKIP() << "no module groups at " << kGroups;
    size_t folders = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(kGroups)) folders += e.is_directory();
    // A group added to the folder gets a row here.
    EXPECT_EQ(folders, std::size(kGroupCases));
    for (const GroupCase& c : kGroupCases) {
        SCOPED_TRACE(c.group);
        std::string folder = kGroups + "/" + c.group;
        valchek::Asn1Options o;
        o.paths = {folder};
        std::string listing, error;
        try {
            listing = valchek::describeAsn1(o);
        } catch (const valchek::InputError& e) {
            error = e.what();
        }
        if (*c.error) {
            // Windows joins a folder and a file with a backslash.
            EXPECT_EQ(replaced(error, "\\", "/"), folder + "/" + replaced(c.error, "%GROUP%", folder));
            continue;
        }
        EXPECT_EQ(error, "");
        size_t at = listing.find("\nnot laid out (");
        int count = at == std::string::npos ? 0 : std::stoi(listing.substr(at + 15));
        EXPECT_EQ(count, c.notLaidOut) << listing.substr(at == std::string::npos ? 0 : at, 2000);
    }
}

// The 56 TCAP messages of the SIGTRAN capture against the MAP group's
// TCAP-MAP-Message. pycrate agrees on every verdict but lines 1-3, 32 and
// 36, where it leaves an operation's argument it cannot decode undecoded or
// out: their arguments are not of the type MAP gives the operation (a
// private application context; MAP version 2's bare TMSI of
// sendIdentification).
TEST(Groups, TcapMapMessagesDecode) {
    std::string capture = std::string(VALCHEK_ASN1_CORPUS) + "/../captures/tcap-map.ber.hex";
    if (!fs::is_directory(kGroups) || !fs::exists(capture)) GTEST_SKIP() << "no capture at " << capture;
    const std::map<int, std::string> kNotOk = {
        {1, "bad value at TCAP-MAP-Message.begin.components[0].basicROS.invoke.argument: byte 98, in the contained "
            "value: the encoding of UpdateGprsLocationArg ends without its component imsi"},
        {2, "bad value at TCAP-MAP-Message.begin.components[0].basicROS.invoke.argument: byte 98"},
        {3, "bad value at TCAP-MAP-Message.begin.components[0].basicROS.invoke.argument: byte 98"},
        // Fragments: the first segment of a message longer than the line.
        {7, "bad value at TCAP-MAP-Message: byte 1: a length of 93 octets is too large"},
        {9, "bad value at TCAP-MAP-Message: byte 1: a length of 93 octets is too large"},
        {11, "bad value at TCAP-MAP-Message: byte 1: a length of 93 octets is too large"},
        // An empty BIT STRING for OfferedCamel4CSIs (SIZE (7..16)).
        {16, "violation 24 at TCAP-MAP-Message.begin.components[0].basicROS.invoke.argument.sgsn-Capability."
             "offeredCamel4CSIs"},
        {18, "violation 24 at TCAP-MAP-Message.continue.components[0].basicROS.returnResult.result.result."
             "offeredCamel4CSIs"},
        {32, "bad value at TCAP-MAP-Message.begin.components[0].basicROS.invoke.argument: byte 50, in the contained "
             "value: expected SendIdentificationArg, found an element tagged [UNIVERSAL 4]"},
        {33, "bad value at TCAP-MAP-Message.end.components[0].basicROS.returnResult.result.result: byte 64, in the "
             "contained value: expected SendIdentificationRes, found an element tagged [UNIVERSAL 16]"},
        {36, "bad value at TCAP-MAP-Message.begin.components[0].basicROS.invoke.argument: byte 50"},
        {37, "bad value at TCAP-MAP-Message.end.components[0].basicROS.returnResult.result.result: byte 63"},
    };
    in_process::Result r = in_process::run(
        {"check", "--no-progress", kGroups + "/Pycrate_TCAP_MAP", "TCAP-MAP-Message", "--in", "ber", "--hex", capture});
    EXPECT_EQ(r.status, 2) << r.err;  // bad values among them
    std::vector<std::string> lines = r.lines();
    ASSERT_EQ(lines.size(), 56u) << r.out << r.err;
    for (int n = 1; n <= 56; n++) {
        SCOPED_TRACE(n);
        std::string prefix = capture + ":" + std::to_string(n) + ": ";
        const std::string& line = lines[n - 1];
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        auto it = kNotOk.find(n);
        std::string want = it == kNotOk.end() ? "ok" : it->second;
        EXPECT_EQ(line.compare(prefix.size(), want.size(), want), 0) << line;
        if (it == kNotOk.end()) {
            EXPECT_EQ(line.size(), prefix.size() + 2) << line;
        }
    }
}

}  // namespace
