// The valchek command run in-process: verdicts, exit statuses, --json, bad
// schema files and values, empty input, a large batch, and inputs cut short
// or garbled (which the sanitizer build runs too).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>

#include "command.h"
#include "in_process.h"
#include "schema_file.h"

namespace {

namespace fs = std::filesystem;
using in_process::Files;
using in_process::Result;
using in_process::run;

const std::string kSource = VALCHEK_SOURCE_DIR;
// The schema documents of the emitter, as JSON schema files; the examples
// hold the same schemas as module text.
const std::string kSnmp = kSource + "/tests/command/schemas/snmpv2-pdu.json";
const std::string kX509 = kSource + "/tests/command/schemas/algorithms.json";

std::string readAll(const std::string& path) { return valchek::readFile(path); }

// A schema of what every checker reads: the small cases of the command.
const char kShapes[] = R"({
  "types": {
    "Colour": {"type": "ENUMERATED", "values": {"red": 0, "green": 1, "blue": 2}},
    "Card": {"type": "NumericString", "constraint": {"user": "luhn"}},
    "When": {"type": "GeneralizedTime", "constraint": {"user": "time"}},
    "Even": {"type": "INTEGER", "constraint": {"user": "even"}},
    "Batch": {"type": "SEQUENCE OF", "element": {"type": "SEQUENCE", "components": [
      {"name": "name", "type": "PrintableString", "constraint": {"size": [1, 8]}},
      {"name": "colour", "type": "Colour", "optional": true},
      {"name": "score", "type": "REAL", "constraint": {"range": [0, 1]}, "optional": true}]},
      "constraint": {"size": [0, 3]}},
    "Label": {"type": "UTF8String", "constraint": {"value": "ok"}}
  }
})";

TEST(Command, ExamplesGiveTheirVerdicts) {
    Result ok = run({"check", kSnmp, "PDUs", kSource + "/examples/snmp/conforming.jsonl"});
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    EXPECT_EQ(ok.lines().size(), 5u);
    for (const auto& l : ok.lines()) EXPECT_NE(l.find(": ok"), std::string::npos) << l;
    EXPECT_NE(ok.err.find("5 values, 5 ok, 0 violations, 0 bad"), std::string::npos) << ok.err;

    Result bad = run({"check", kSnmp, "PDUs", kSource + "/examples/snmp/violating.jsonl"});
    EXPECT_EQ(bad.status, 1);
    std::vector<std::string> l = bad.lines();
    ASSERT_EQ(l.size(), 5u) << bad.out;
    EXPECT_NE(l[0].find("violating.jsonl:1: violation 21 at PDUs.get-request.request-id (INTEGER): "
                        "the INTEGER lies outside the permitted range; value 300000000"),
              std::string::npos)
        << l[0];
    EXPECT_NE(l[1].find("violation 24 at PDUs.response.variable-bindings[1].data.value."
                        "application-wide.ipAddress-value (IpAddress)"),
              std::string::npos)
        << l[1];
    EXPECT_NE(l[1].find("length 5"), std::string::npos);

    Result x509 = run({"check", kX509, "SignatureAlgorithmIdentifier", kSource + "/examples/x509/conforming.jsonl",
                    kSource + "/examples/x509/violating.jsonl"});
    EXPECT_EQ(x509.status, 1);
    std::vector<std::string> x = x509.lines();
    ASSERT_EQ(x.size(), 8u) << x509.out;
    // Violations inside a contained value carry the path of the outer one.
    EXPECT_NE(x[5].find("violation 31 at SignatureAlgorithmIdentifier.parameters.hashAlgorithm.algorithm"),
              std::string::npos)
        << x[5];
    EXPECT_NE(x[6].find("violation 32 at SignatureAlgorithmIdentifier.parameters.hashAlgorithm.parameters"),
              std::string::npos)
        << x[6];
}

TEST(Command, VerdictsOfEachKindOfCheck) {
    Files f;
    std::string schema = f.write("shapes.json", kShapes);
    struct Case {
        const char* name;
        const char* type;
        const char* value;
        int status;
        const char* expected;
    } const kCases[] = {
        {"enumerated by identifier", "Colour", "\"blue\"", 0, ": ok"},
        // A bare number stands for an enumeration the type does not list.
        {"enumerated by number", "Colour", "7", 1, "violation 33 at Colour (Colour): the value is not one of "
                                                    "the ENUMERATED type's values; value 7"},
        {"luhn", "Card", "\"79927398713\"", 0, ": ok"},
        {"luhn check digit", "Card", "\"79927398710\"", 1, "violation 15 at Card (Card): a user constraint "
                                                            "function rejected the value; result -1"},
        {"time", "When", "\"20240229123000Z\"", 0, ": ok"},
        {"time form", "When", "\"2024-02-29\"", 1, "violation 15"},
        {"even", "Even", "-4", 0, ": ok"},
        {"odd", "Even", "3", 1, "violation 15 at Even (Even)"},
        {"element path", "Batch", R"([{"name": "a"}, {"name": "b", "colour": "red"}, {"name": "toolongname"}])", 1,
         "violation 24 at Batch[2].name (PrintableString): the length lies outside the permitted SIZE; length 11"},
        {"implied alphabet", "Batch", R"([{"name": "a*b"}])", 1,
         "violation 26 at Batch[0].name (PrintableString): a character lies outside the permitted alphabet; "
         "character '*' (42)"},
        {"element count", "Batch", R"([{"name": "a"}, {"name": "a"}, {"name": "a"}, {"name": "a"}])", 1,
         "violation 25 at Batch (Batch): the number of elements lies outside the permitted SIZE; elements 4"},
        {"real range", "Batch", R"([{"name": "a", "score": 1.5}])", 1,
         "violation 23 at Batch[0].score (REAL): the REAL value lies outside the permitted range; value 1.5"},
        {"single text", "Label", "\"no\"", 1, "violation 20 at Label (Label)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Result r = run({"check", schema, c.type}, c.value);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(r.out.rfind("<stdin>:1: ", 0), 0u) << r.out;
    }
}

TEST(Command, JsonPrintsOneObjectPerValue) {
    Result r = run({"check", "--json", kSnmp, "PDUs"},
                "{\"get-request\": {\"request-id\": 1, \"error-status\": 0, \"error-index\": 0, "
                "\"variable-bindings\": []}}\n"
                "{\"get-request\": {\"request-id\": 1, \"error-status\": 0, \"error-index\": -2, "
                "\"variable-bindings\": []}}\n"
                "{\"get-request\": {\"request-id\": 1}}\n");
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> l = r.lines();
    ASSERT_EQ(l.size(), 3u) << r.out;
    valchek::Json ok = valchek::Json::parse(l[0]);
    EXPECT_EQ(ok["verdict"], "ok");
    EXPECT_EQ(ok["line"], 1);
    valchek::Json v = valchek::Json::parse(l[1]);
    EXPECT_EQ(v["verdict"], "violation");
    EXPECT_EQ(v["code"], 21);
    EXPECT_EQ(v["value"], -2);
    EXPECT_EQ(v["valueIs"], "value");
    EXPECT_EQ(v["path"], "PDUs.get-request.error-index");
    EXPECT_EQ(v["type"], "INTEGER");
    EXPECT_EQ(v["file"], "<stdin>");
    valchek::Json b = valchek::Json::parse(l[2]);
    EXPECT_EQ(b["verdict"], "bad");
    EXPECT_EQ(b["line"], 3);
    EXPECT_EQ(b["place"], "PDUs.get-request");
    EXPECT_NE(b["error"].get<std::string>().find("missing component \"error-status\""), std::string::npos);
}

TEST(Command, BadInputAndUsageExitWithTwo) {
    Files f;
    std::string schema = f.write("shapes.json", kShapes);
    std::string broken = f.write("broken.json", "{\"types\": {\"A\": {\"type\": \"INTEGR\"}}}");
    std::string values = f.write("values.json", "{\n  \"name\": 1\n");
    std::string empty = f.write("empty.jsonl", "\n\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* input;
        const char* expected;  // in standard output or standard error
    } const kCases[] = {
        {"bad schema", {"check", broken, "A"}, "1", "broken.json: types.A.type: no type named 'INTEGR'"},
        {"missing schema", {"check", f.write("x", "") + ".none", "A"}, "1", "cannot open the file"},
        {"unknown type", {"check", schema, "Nope"}, "1", "has no type named 'Nope' (its types: Batch, Card"},
        {"malformed value", {"check", schema, "Batch", values}, "", "values.json:3:1: not valid JSON"},
        {"value of the wrong shape", {"check", schema, "Batch"}, "{\"name\": \"a\"}",
         "<stdin>:1: bad value at Batch: expected an array for Batch, found an object"},
        {"empty input", {"check", schema, "Batch"}, "", "<stdin>: no value to check"},
        {"empty file", {"check", schema, "Batch", empty}, "", "empty.jsonl: no value to check"},
        {"no subcommand", {}, "", "A subcommand is required"},
        {"unknown option", {"check", "--colour", schema, "Batch"}, "", "--colour"},
        {"bad run flags", {"check", "--run-flags", "lots", schema, "Batch"}, "[]", "--run-flags"},
        {"operation out of range", {"check", "--operation", "3", schema, "Batch"}, "[]", "--operation"},
        {"tables named but not written", {"schema", schema, "--name", "t"}, "", "--name names the tables"},
        {"tables named as C cannot name them", {"schema", schema, "--emit", "c", "--name", "9t"}, "",
         "a C identifier"},
        {"tables written where no file can be", {"schema", schema, "--emit", "h", "-o", f.write("x", "") + "/t.h"},
         "", "cannot write the file"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.expected), std::string::npos) << r.out << r.err;
    }
    EXPECT_EQ(run({"--help"}).status, 0);
}

// The host decides the operation, encoding rules and run flags: operation
// 1 fills an open type's PDU number from its object, and conversion goes
// through the host's codecs without changing a verdict.
TEST(Command, HostOptionsReachTheCheck) {
    std::string value = "{\"algorithm\": \"1.2.840.113549.1.1.11\", \"parameters\": null}";
    for (const char* op : {"0", "1", "2"}) {
        SCOPED_TRACE(op);
        Result r = run({"check", kX509, "SignatureAlgorithmIdentifier", "--operation", op, "--run-flags", "0x2000",
                     "--encoding-rules", "3"},
                    value);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
}

TEST(Command, LargeBatch) {
    Files f;
    std::string schema = f.write("shapes.json", kShapes);
    std::ostringstream batch;
    const int n = 20000;
    for (int i = 0; i < n; i++) batch << (i % 1000 == 999 ? "\"purple\"" : "\"green\"") << "\n";
    std::string values = f.write("batch.jsonl", batch.str());
    Result r = run({"check", schema, "Colour", values});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.lines().size(), size_t(n));
    EXPECT_NE(r.err.find("20000 values, 19980 ok, 0 violations, 20 bad"), std::string::npos) << r.err;

    std::ostringstream numbers;
    for (int i = 0; i < n; i++) numbers << (i % 500 == 0 ? 5 : 1) << "\n";
    r = run({"check", "--json", schema, "Colour", f.write("numbers.jsonl", numbers.str())});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("20000 values, 19960 ok, 40 violations, 0 bad"), std::string::npos) << r.err;
}

// Inputs cut short or garbled: each ends with a verdict or a message, never
// a crash (the sanitizer build checks every access on the way).
TEST(Command, TruncatedAndGarbledInputs) {
    Files f;
    struct Source {
        std::string schema, type, values;
    } const kSources[] = {
        {kSnmp, "PDUs", kSource + "/examples/snmp/conforming.jsonl"},
        {kX509, "SignatureAlgorithmIdentifier", kSource + "/examples/x509/conforming.jsonl"},
    };
    uint32_t random = 12345;
    auto next = [&random] { return random = random * 1103515245u + 12345u; };
    for (const Source& src : kSources) {
        std::string schema = readAll(src.schema), values = readAll(src.values);
        for (int cut = 1; cut < 8; cut++) {
            SCOPED_TRACE(src.schema + " cut at " + std::to_string(cut) + "/8");
            Result r = run({"check", f.write("cut.json", schema.substr(0, schema.size() * cut / 8)), src.type,
                         src.values});
            EXPECT_EQ(r.status, 2);
            r = run({"check", src.schema, src.type}, values.substr(0, values.size() * cut / 8));
            EXPECT_GE(r.status, 0);
            EXPECT_LE(r.status, 2);
        }
        for (int round = 0; round < 12; round++) {
            SCOPED_TRACE(src.schema + " garbled, round " + std::to_string(round));
            std::string s = schema, v = values;
            for (int k = 0; k < 4; k++) {
                s[next() % s.size()] = static_cast<char>(next() >> 24);
                v[next() % v.size()] = "{}[]\",:0123456789.-e\"ntfa"[next() % 25];
            }
            Result r = run({"check", f.write("garbled.json", s), src.type, f.write("garbled.jsonl", v)});
            EXPECT_GE(r.status, 0);
            EXPECT_LE(r.status, 2);
        }
    }
    // Nesting deep enough to exhaust a recursive descent.
    Result deep = run({"check", kSnmp, "PDUs"}, std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_EQ(deep.status, 2);
    EXPECT_NE(deep.out.find("nested deeper than"), std::string::npos) << deep.out;
}

}  // namespace

namespace {

// How inputs are framed into values: each case one input, the verdict lines
// it must give (in order) and the exit status.
TEST(Command, InputsFramedIntoValues) {
    Files f;
    std::string schema = f.write("shapes.json", kShapes);
    std::string folder = f.write("folder", "") + ".d";
    fs::create_directories(folder);
    std::string lines = f.write("lines.jsonl", "\"red\"\n\"blue\"\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "check SCHEMA TYPE"
        std::string input;
        int status;
        std::vector<std::string> expected;  // in order, in the output and standard error
    } const kCases[] = {
        // A number past a double's range is a bad value of its own line, and
        // the lines after it are still read.
        {"number out of range", {"-"}, "\"red\"\n[1e400]\n\"blue\"\n", 2,
         {"<stdin>:1: ok", "<stdin>:2:2: not a value: number overflow parsing '1e400'", "<stdin>:3: ok"}},
        {"malformed first line", {"-"}, "{\"red\"\n\"green\"\n\"blue\"\n", 2,
         {"<stdin>:1:", "not valid JSON", "<stdin>:2: ok", "<stdin>:3: ok"}},
        {"malformed middle line", {"-"}, "\"red\"\n[\"green\"\n\"blue\"\n", 2,
         {"<stdin>:1: ok", "<stdin>:2:", "not valid JSON", "<stdin>:3: ok"}},
        // A first line that leaves a bracket open begins one value over lines.
        {"one value over lines", {"-"}, "\n[\n  \"red\"\n]\n", 2,
         {"<stdin>:2: bad value"}},
        {"folder", {folder}, "", 2, {folder + ": is a folder, not a file of values"}},
        {"standard input twice", {"-", lines, "-"}, "\"green\"\n", 2,
         {"<stdin>:1: ok", "lines.jsonl:1: ok", "lines.jsonl:2: ok",
          "-: standard input was read already; nothing more to read", "3 values, 3 ok"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"check", schema, "Colour"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args, c.input);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        std::string all = r.out + r.err;
        size_t at = 0;
        for (const std::string& e : c.expected) {
            size_t found = all.find(e, at);
            EXPECT_NE(found, std::string::npos) << "'" << e << "' after " << at << " in\n" << all;
            if (found != std::string::npos) at = found + e.size();
        }
    }
}

// Several threads give the verdicts of one, in the input's order.
TEST(Command, JobsKeepTheInputOrder) {
    Files f;
    std::string schema = f.write("shapes.json", kShapes);
    std::ostringstream batch;
    for (int i = 0; i < 5000; i++) batch << (i % 7 == 3 ? "\"purple\"" : i % 11 == 5 ? "9" : "\"green\"") << "\n";
    std::string values = f.write("batch.jsonl", batch.str());
    Result one = run({"check", "--jobs", "1", schema, "Colour", values, values});
    ASSERT_EQ(one.lines().size(), 10000u);
    for (const char* jobs : {"2", "7"}) {
        SCOPED_TRACE(jobs);
        Result many = run({"check", "--jobs", jobs, schema, "Colour", values, values});
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
    }
    EXPECT_EQ(run({"check", "--jobs", "0", schema, "Colour", values}).status, 2);
}

}  // namespace
