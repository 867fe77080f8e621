// --all: every violation of a value, in the value's order. What it reports
// for a value with several violating parts is what checking the value with
// each of those parts violating on its own reports, no more and no less:
// across components, list elements and their list's size, open types'
// contents, a relation's key and contained values.
#include <gtest/gtest.h>

#include <filesystem>

#include "in_process.h"
#include "schema_file.h"

namespace {

using in_process::Result;
using in_process::run;
using valchek::Json;

// The module of the examples: components, a list with a size and bounded
// elements, attributes typed by an object set and a contained value.
const std::string kModule = std::string(VALCHEK_SOURCE_DIR) + "/examples/all/top.asn";

const char kBase[] = R"({"a": 1, "inner": {"n": 1, "s": "ab"}, "list": [1, 2, 3],
  "attrs": [{"id": 1, "value": 3}, {"id": 2, "value": "xy"}, {"id": 2, "value": "x"}],
  "packed": {"n": 2, "s": "a"}})";

// One violating part each, in the order of the value.
const struct Spoil {
    const char* pointer;
    const char* value;
} kSpoils[] = {
    {"/a", "7"},                  // a component
    {"/inner/n", "11"},           // components of a component
    {"/inner/s", "\"abcdef\""},
    {"/list/3", "4"},             // the list's size
    {"/list/1", "12"},            // its elements
    {"/list/2", "13"},
    {"/attrs/0/value", "30"},     // an open type's contents
    {"/attrs/1/id", "3"},         // a relation's key, in no object
    {"/attrs/2/value", "\"xyzw\""},
    {"/packed/n", "20"},          // a contained value
    {"/packed/s", "\"\""},
};
constexpr size_t kCount = sizeof kSpoils / sizeof kSpoils[0];

std::string spoilt(const std::vector<size_t>& which) {
    Json v = Json::parse(kBase);
    for (size_t i : which) v[Json::json_pointer(kSpoils[i].pointer)] = Json::parse(kSpoils[i].value);
    return v.dump() + "\n";
}

// The verdict objects of a run, without the file and line (or offset) all
// of them share.
std::vector<Json> verdicts(const Result& r) {
    std::vector<Json> out;
    for (const std::string& l : r.lines()) {
        Json j = Json::parse(l);
        j.erase("file");
        j.erase("line");
        j.erase("offset");
        out.push_back(j);
    }
    return out;
}

class AllViolations : public ::testing::Test {
protected:
    std::string module = kModule;

    // What the value with spoil `i` alone reports, checked as usual.
    Json alone(size_t i) {
        Result r = run({"check", "--json", module, "Top"}, spoilt({i}));
        std::vector<Json> v = verdicts(r);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        return v.empty() ? Json() : v[0];
    }
};

TEST_F(AllViolations, ReportsWhatEachViolatingPartReportsOnItsOwn) {
    ASSERT_EQ(run({"check", "--json", "--all", module, "Top"}, spoilt({})).status, 0);
    std::vector<Json> singles;
    for (size_t i = 0; i < kCount; i++) {
        singles.push_back(alone(i));
        ASSERT_EQ(singles.back()["verdict"], "violation") << kSpoils[i].pointer;
    }
    const std::vector<std::vector<size_t>> kCombinations = {
        {0}, {3}, {6}, {9},                          // one
        {0, 2}, {1, 2}, {3, 4}, {4, 5}, {6, 8}, {7, 8}, {9, 10}, {2, 9},  // two
        {0, 3, 4, 5}, {1, 4, 7, 10},                 // several
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},          // every one
    };
    for (const std::vector<size_t>& which : kCombinations) {
        std::string label;
        for (size_t i : which) label += std::string(" ") + kSpoils[i].pointer;
        SCOPED_TRACE(label);
        Result r = run({"check", "--json", "--all", module, "Top"}, spoilt(which));
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<Json> got = verdicts(r);
        ASSERT_EQ(got.size(), which.size() + 1) << r.out;
        for (size_t k = 0; k < which.size(); k++) EXPECT_EQ(got[k], singles[which[k]]) << "violation " << k;
        EXPECT_EQ(got.back(), (Json{{"verdict", "summary"}, {"violations", which.size()}, {"truncated", false}, {"unchecked", 0}}));
    }
}

TEST_F(AllViolations, StopsAtTheLimitAndSaysSo) {
    std::vector<size_t> every;
    for (size_t i = 0; i < kCount; i++) every.push_back(i);
    Result r = run({"check", "--json", "--all", "--max-violations", "3", module, "Top"}, spoilt(every));
    std::vector<Json> got = verdicts(r);
    ASSERT_EQ(got.size(), 4u) << r.out;
    for (size_t k = 0; k < 3; k++) EXPECT_EQ(got[k], alone(k));
    EXPECT_EQ(got[3], (Json{{"verdict", "summary"}, {"violations", 3}, {"truncated", true}, {"unchecked", 0}}));
    // In text, each violation on its line, then the count.
    Result text = run({"check", "--all", module, "Top"}, spoilt({0, 1}));
    std::vector<std::string> l = text.lines();
    ASSERT_EQ(l.size(), 3u) << text.out;
    EXPECT_NE(l[0].find("violation 21 at Top.a "), std::string::npos) << l[0];
    EXPECT_NE(l[1].find("violation 21 at Top.inner.n "), std::string::npos) << l[1];
    EXPECT_EQ(l[2], "<stdin>:1: 2 violations");
}

// Certificates checked against PKIX1Explicit-2009 (beside the repository):
// an issuer and subject (the same, self-signed) whose countryName is "USA",
// whose commonName has 65 characters, and a basicConstraints whose
// pathLenConstraint is -1, each alone and all three in one certificate
// (tests/command/data/*.der, made with python3-cryptography). Attribute
// values and extensions are contained values, decoded through the codecs.
TEST(AllViolationsOfACertificate, AreWhatEachFaultGivesAlone) {
    const std::string pkix = std::string(VALCHEK_CORPUS_DIR) + "/pkix-2009";
    if (!std::filesystem::exists(pkix + "/PKIX1Explicit-2009.asn1"))
        GTEST_SKIP() << "skipped: " << pkix << " is not beside the repository (the corpus of ASN.1 modules)";
    const std::string data = std::string(VALCHEK_SOURCE_DIR) + "/tests/command/data/";
    auto all = [&](const std::string& file) {
        Result r = run({"check", "--json", "--all", "--in", "der", pkix + "/PKIX1Explicit-2009.asn1", "--import",
                        pkix, "Certificate", data + file});
        std::vector<Json> v = verdicts(r);
        EXPECT_FALSE(v.empty()) << r.err;
        if (!v.empty() && v.back()["verdict"] == "summary") v.pop_back();
        return v;
    };
    std::vector<Json> good = all("good.der");
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0]["verdict"], "ok");
    std::vector<Json> country = all("country.der"), name = all("common-name.der"), path = all("path-length.der");
    ASSERT_EQ(country.size(), 2u);  // issuer, subject
    ASSERT_EQ(name.size(), 2u);
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(country[0]["path"], "Certificate.toBeSigned.issuer.rdnSequence[0][0].value");
    EXPECT_EQ(name[1]["path"], "Certificate.toBeSigned.subject.rdnSequence[2][0].value.utf8String");
    EXPECT_EQ(path[0]["path"], "Certificate.toBeSigned.extensions[0].extnValue.pathLenConstraint");
    EXPECT_EQ(all("three.der"), (std::vector<Json>{country[0], name[0], country[1], name[1], path[0]}));
}

}  // namespace
