// Tables written as C by `valchek schema --emit c`, compiled into this
// program, give every value the verdict the command's own tables in memory
// give it: the same code, argument and place, conforming or not.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asn1_schema.h"
#include "check_host.h"
#include "user_functions.h"
#include "values.h"

#define EMITTED(name)                                           \
    extern "C" const SchemaTables name;                         \
    extern "C" const ObjectSetEntry name##_object_sets[];       \
    extern "C" const uint16_t name##_object_set_flags[];
EMITTED(snmp_pointers)
EMITTED(snmp_inline)
EMITTED(x509_pointers)
EMITTED(x509_inline)
EMITTED(users_tables)

namespace {

using namespace valchek;

struct Emitted {
    const char* name;
    const SchemaTables* tables;
    const ObjectSetEntry* sets;
    const uint16_t* setFlags;
    const char* module;
    const char* layout;
    const char* type;
    std::vector<const char*> values;  // JSON lines under examples/
};

const Emitted kEmitted[] = {
    {"snmp_pointers", &snmp_pointers, snmp_pointers_object_sets, snmp_pointers_object_set_flags,
     "examples/snmp/snmpv2-pdu.asn", "pointers", "PDUs", {"snmp/conforming.jsonl", "snmp/violating.jsonl"}},
    {"snmp_inline", &snmp_inline, snmp_inline_object_sets, snmp_inline_object_set_flags,
     "examples/snmp/snmpv2-pdu.asn", "inline", "PDUs", {"snmp/conforming.jsonl", "snmp/violating.jsonl"}},
    {"x509_pointers", &x509_pointers, x509_pointers_object_sets, x509_pointers_object_set_flags,
     "examples/x509/algorithms.asn", "pointers", "SignatureAlgorithmIdentifier",
     {"x509/conforming.jsonl", "x509/violating.jsonl"}},
    {"x509_inline", &x509_inline, x509_inline_object_sets, x509_inline_object_set_flags,
     "examples/x509/algorithms.asn", "inline", "SignatureAlgorithmIdentifier",
     {"x509/conforming.jsonl", "x509/violating.jsonl"}},
};

std::string source(const std::string& path) { return std::string(VALCHEK_SOURCE_DIR) + "/" + path; }

// A verdict as text: "ok", or the code, its argument and the place.
std::string verdict(CheckHost& host, bool conforms) {
    if (conforms) return "ok";
    const Report& r = host.report();
    std::string s = "code " + std::to_string(r.code) + " int " + std::to_string(r.intValue) + " real " +
                    std::to_string(r.realValue) + " text '" + r.text + "' at";
    for (const FrameInfo& f : r.chain)
        s += " " + f.typeName + "/" + std::to_string(f.componentName) + "/" + std::to_string(f.ordinal) + "/" +
             std::to_string(f.frameKind);
    return s;
}

void useSets(CheckHost& host, const ObjectSetEntry* sets, const uint16_t* flags, bool any) {
    HostEnv& env = host.env();
    env.objectSets = any ? sets : nullptr;
    env.objectSetFlags = any ? flags : nullptr;
    env.hostFlags = any ? HOST_OBJECT_SET_FLAGS_VALID : 0;
    env.operation = 2;
}

class EmittedTables : public ::testing::TestWithParam<Emitted> {};

TEST_P(EmittedTables, GiveTheVerdictsOfTheTablesInMemory) {
    const Emitted& e = GetParam();
    Asn1Options o;
    o.paths = {source(e.module)};
    o.layout = e.layout;
    auto schema = compileEveryType(o);
    const SchemaTables* memory = schema->tables.tables();
    ASSERT_EQ(memory->pduTypes[0], e.tables->pduTypes[0]);
    std::string why;
    CheckPduValueFn entry = libraryEntry(&why);
    ASSERT_NE(entry, nullptr) << why;
    CheckHost host(entry);
    bool anySets = !schema->setEntries.empty();
    uint16_t type = schema->named.at(e.type);
    int32_t pdu = schema->pduNumber(type);
    size_t values = 0, violations = 0;
    for (const char* file : e.values) {
        std::ifstream in(source(std::string("examples/") + file));
        ASSERT_TRUE(in) << file;
        std::string line;
        for (int n = 1; std::getline(in, line); n++) {
            if (line.empty()) continue;
            kit::Arena arena;
            Layout layout;
            try {
                layout = writeValue(*schema, type, parseJson(line, file), arena);
            } catch (const ValueError&) {
                continue;  // a value its layout has no room for is never checked
            }
            // The value, then each contained value the writer typed.
            std::vector<std::pair<int32_t, void*>> checks{{pdu, layout.value}};
            for (const Contained& c : layout.contained) checks.push_back({schema->pduNumber(c.type), c.value});
            for (auto& [p, v] : checks) {
                useSets(host, schema->setEntries.data(), schema->setFlags.data(), anySets);
                std::string inMemory = verdict(host, host.check(memory, p, v));
                useSets(host, e.sets, e.setFlags, anySets);
                std::string asC = verdict(host, host.check(e.tables, p, v));
                EXPECT_EQ(asC, inMemory) << e.name << " " << file << ":" << n;
                values++;
                if (inMemory != "ok") {
                    violations++;
                    break;
                }
            }
        }
    }
    // Both sides of each file were seen: values that conform and values that violate.
    EXPECT_GT(violations, 0u);
    EXPECT_GT(values, violations);
}

INSTANTIATE_TEST_SUITE_P(Examples, EmittedTables, ::testing::ValuesIn(kEmitted),
                         [](const ::testing::TestParamInfo<Emitted>& i) { return std::string(i.param.name); });

// The user constraint functions the tables call are the host's: here they
// forward to the command's own, so that tables from a JSON schema file with
// all three give the verdicts of the tables in memory.
UserConstraintFn commandFunction(const char* name, const char* typeName) {
    static auto schema = compileSchemaFile(source("tests/emitted/users.json"));
    uint16_t t = schema->named.at(typeName);
    std::string why;
    UserConstraintFn fn = findUserFunction(name, schema->tables.type(t), schema->types[t], &why);
    if (!fn) std::abort();
    return fn;
}
#define FORWARD(symbol, name, type)                                                                  \
    extern "C" int32_t VALCHEK_STDCALL symbol(HostEnv* env, void* value, void** baseCopy) {          \
        static UserConstraintFn fn = commandFunction(name, type);                                    \
        return fn(env, value, baseCopy);                                                              \
    }
FORWARD(valchek_user_even_i64, "even", "Even")
FORWARD(valchek_user_luhn, "luhn", "Card")
FORWARD(valchek_user_time_generalized, "time", "When")

TEST(EmittedTablesSource, CallTheHostsUserFunctions) {
    auto schema = compileSchemaFile(source("tests/emitted/users.json"));
    const SchemaTables* memory = schema->tables.tables();
    std::string why;
    CheckHost host(libraryEntry(&why));
    uint16_t type = schema->named.at("Record");
    const char* values[] = {
        R"({"n": 4, "card": "79927398713", "when": "20270104220000Z"})",
        R"({"n": 5, "card": "79927398713", "when": "20270104220000Z"})",
        R"({"n": 4, "card": "79927398710", "when": "20270104220000Z"})",
        R"({"n": 4, "card": "79927398713", "when": "2027-01-04"})",
        R"({"n": 1002, "card": "79927398713", "when": "20270104220000Z"})",
    };
    int violations = 0;
    for (const char* v : values) {
        kit::Arena arena;
        Layout layout = writeValue(*schema, type, parseJson(v, "value"), arena);
        std::string inMemory = verdict(host, host.check(memory, 1, layout.value));
        EXPECT_EQ(verdict(host, host.check(&users_tables, 1, layout.value)), inMemory) << v;
        violations += inMemory != "ok";
    }
    EXPECT_EQ(violations, 4);
}

// Two compilations that lay their data out differently cannot be written
// as one: a word that differs and is no address of the same block is no
// address at all.
TEST(EmittedTablesSource, RefusesCompilationsThatDiffer) {
    auto a = compileSchema(R"({"module": "M", "pdus": ["T"], "types": {"T": {"type": "INTEGER",
        "constraint": {"range": [0, 5]}}}})", "m.json");
    auto b = compileSchema(R"({"module": "M", "pdus": ["T"], "types": {"T": {"type": "INTEGER",
        "constraint": {"range": [0, 6]}}}})", "m.json");
    TablesSource ts;
    EXPECT_THROW(tablesSource(*a, *b, ts), InputError);
}

}  // namespace
