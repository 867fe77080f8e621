// The benchmark program: the Record module of bench/record.asn1 checked by
// valchek (through valchekTbl, in each of four layouts of the records) and
// by asn1c (asn_check_constraints), on the same records, side by side in
// one run, beside a loop that only reads the bytes; and the scaling cases.
//
//   valchek_bench [benchmark flags] [--instructions=FILE] [--raw=FILE]
//       runs every case and prints the table; FILE holds "case count" lines
//       from the callgrind runs and adds their instructions per record;
//       --raw sends Google Benchmark's own lines to a file instead.
//   valchek_bench --callgrind=CASE
//       checks CASE once under callgrind's collection (the check alone);
//       CASE: valchek/LAYOUT/N, asn1c/N, or a scaling case such as
//       list/1000000 (LAYOUT: inline, pointers, lists or indirect).
//   valchek_bench --rejections
//       spoils one record in several ways and shows what each side says.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "asn1c_side.h"
#include "host.h"
#include "records.h"
#include "scaling.h"
#include "valchek_side.h"

namespace bench {
namespace {

const uint32_t kSizes[] = {1000, 10000, 100000, 1000000};
const Layout kLayouts[] = {LAYOUT_INLINE, LAYOUT_POINTERS, LAYOUT_LISTS, LAYOUT_INDIRECT, LAYOUT_HELD};

// One layout's tables and records.
struct LayoutData {
    RecordTables tables;
    ValchekBatch batch;
};

// One set of records for every N: each run checks the first N of them. Each
// side's storage is built when a case first asks for it.
struct Data {
    std::vector<PlainRecord> plain;
    std::unique_ptr<LayoutData> layouts[LAYOUT_COUNT];
    std::unique_ptr<Asn1cBatch> asn1c;

    LayoutData& layout(Layout l) {
        if (!layouts[l]) {
            layouts[l].reset(new LayoutData());
            buildRecordTables(&layouts[l]->tables, l);
            buildValchekBatch(layouts[l]->tables, plain, &layouts[l]->batch);
        }
        return *layouts[l];
    }
    Asn1cBatch& asn1cSide() {
        if (!asn1c) {
            asn1c.reset(new Asn1cBatch());
            buildAsn1cBatch(plain, asn1c.get());
        }
        return *asn1c;
    }
};

// --period=K: the records repeat every K, so that a large N reads as much
// memory as ever while its branches follow a pattern as short as N = K's.
uint32_t gPeriod = 0;

Data& data() {
    static Data* d = [] {
        Data* n = new Data();
        n->plain = makeRecords(1000000);
        if (gPeriod > 0)
            for (size_t i = gPeriod; i < n->plain.size(); i++) n->plain[i] = n->plain[i % gPeriod];
        return n;
    }();
    return *d;
}

void perItem(benchmark::State& state, double units) {
    state.counters["per_item"] =
        benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

struct Run {
    Layout layout;
    uint32_t n;
};

void runValchek(benchmark::State& state, Run run) {
    LayoutData& d = data().layout(run.layout);
    setBatchCount(&d.batch, run.n);
    LeanHost host;
    initLeanHost(&host);
    const SchemaTables* tables = d.tables.schema.tables();
    for (auto _ : state) {
        int32_t r = leanCheck(&host, tables, d.tables.batchPdu, d.batch.value);
        benchmark::DoNotOptimize(r);
        if (r != 0) state.SkipWithError("valchek rejected the batch");
    }
    perItem(state, run.n);
}

void runFloor(benchmark::State& state, Run run) {
    LayoutData& d = data().layout(run.layout);
    for (auto _ : state) {
        uint32_t sum = readEveryByte(d.batch, d.tables, run.n);
        benchmark::DoNotOptimize(sum);
    }
    perItem(state, run.n);
}

void runAsn1c(benchmark::State& state, uint32_t n) {
    Asn1cBatch& a = data().asn1cSide();
    setAsn1cCount(&a, n);
    for (auto _ : state) {
        int r = asn1cCheck(&a);
        benchmark::DoNotOptimize(r);
        if (r != 0) state.SkipWithError("asn1c rejected the batch");
    }
    perItem(state, n);
}

std::string caseName(const char* side, Layout l, uint32_t n) {
    return std::string(side) + "/" + layoutName(l) + "/" + std::to_string(n);
}

// --- scaling ------------------------------------------------------------------

struct ScalingRow {
    const char* name;
    ScalingShape shape;
    uint32_t units;
};

const ScalingRow kScaling[] = {
    {"list/1000", SHAPE_LIST, 1000},
    {"list/1000000", SHAPE_LIST, 1000000},
    {"deep/10", SHAPE_DEEP, 10},
    {"deep/1000", SHAPE_DEEP, 1000},
    {"string/1024", SHAPE_STRING, 1024},
    {"string/1048576", SHAPE_STRING, 1048576},
};

ScalingCase* makeScaling(const ScalingRow& row) {
    ScalingCase* c = new ScalingCase();
    switch (row.shape) {
    case SHAPE_LIST:
        buildListCase(c, row.units);
        break;
    case SHAPE_DEEP:
        buildDeepCase(c, row.units);
        break;
    case SHAPE_STRING:
        buildStringCase(c, row.units);
        break;
    }
    return c;
}

void runScaling(benchmark::State& state, const ScalingRow* row) {
    std::unique_ptr<ScalingCase> c(makeScaling(*row));
    LeanHost host;
    initLeanHost(&host);
    const SchemaTables* tables = c->schema.tables();
    for (auto _ : state) {
        int32_t r = leanCheck(&host, tables, c->pdu, c->value);
        benchmark::DoNotOptimize(r);
        if (r != 0) state.SkipWithError("the scaling value was rejected");
    }
    perItem(state, c->units);
}

// --- the table --------------------------------------------------------------------

// Keeps the console output and collects the medians (or the single run when
// there are no repetitions) of the per-item cost.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median;  // name -> seconds per item
    std::map<std::string, double> single;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            auto it = r.counters.find("per_item");
            if (it == r.counters.end()) continue;
            std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") median[name] = it->second.value;
            } else {
                single[name] = it->second.value;
            }
        }
    }

    // Nanoseconds per item, or a negative number when the case did not run.
    double nanos(const std::string& name) const {
        auto it = median.find(name);
        if (it != median.end()) return it->second * 1e9;
        it = single.find(name);
        return it != single.end() ? it->second * 1e9 : -1;
    }
};

std::map<std::string, double> readInstructions(const char* file) {
    std::map<std::string, double> out;
    if (!file) return out;
    std::ifstream in(file);
    std::string name;
    double count;
    while (in >> name >> count) out[name] = count;
    return out;
}

// Prints `v` by `format`, or a dash as wide as the format's field when it is
// negative (the case did not run).
void printCell(double v, const char* format) {
    char cell[64];
    std::snprintf(cell, sizeof cell, format, 0.0);
    if (v >= 0) {
        std::printf(format, v);
        return;
    }
    size_t width = std::strlen(cell);
    size_t lead = std::strspn(cell, " ,");
    std::printf("%.*s%*s", static_cast<int>(lead), cell, static_cast<int>(width - lead), "-");
}

// Instructions per record of a callgrind case, negative when it did not run.
double perRecord(const std::map<std::string, double>& instructions, const std::string& name,
                 uint32_t n) {
    auto it = instructions.find(name);
    return it == instructions.end() ? -1 : it->second / n;
}

double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

void printTable(const TableReporter& rep, const std::map<std::string, double>& instructions) {
    std::printf("\nRecord module, cost per record: ns (medians of the repetitions) and callgrind\n"
                "instructions; floor: a loop that reads every byte of the layout's records\n");
    if (gPeriod > 0)
        std::printf("(the records repeat every %u)\n", gPeriod);
    for (Layout l : kLayouts) {
        std::printf("\nlayout %s\n", layoutName(l));
        std::printf("%9s %11s %9s %9s %7s %8s %8s %12s %11s %7s\n", "N", "valchek ns", "asn1c ns",
                    "floor ns", "v/a", "v/floor", "a/floor", "valchek ins", "asn1c ins", "v/a");
        for (uint32_t n : kSizes) {
            double v = rep.nanos(caseName("valchek", l, n));
            double a = rep.nanos("asn1c/" + std::to_string(n));
            double f = rep.nanos(caseName("floor", l, n));
            double vi = perRecord(instructions, caseName("valchek", l, n), n);
            double ai = perRecord(instructions, "asn1c/" + std::to_string(n), n);
            std::printf("%9u ", n);
            printCell(v, "%11.1f");
            printCell(a, " %9.1f");
            printCell(f, " %9.2f");
            printCell(ratio(v, a), " %7.2f");
            printCell(ratio(v, f), " %8.1f");
            printCell(ratio(a, f), " %8.1f");
            printCell(vi, " %12.1f");
            printCell(ai, " %11.1f");
            printCell(ratio(vi, ai), " %7.2f");
            std::printf("\n");
        }
        double v = ratio(rep.nanos(caseName("valchek", l, 1000000)), rep.nanos(caseName("valchek", l, 1000)));
        double a = ratio(rep.nanos("asn1c/1000000"), rep.nanos("asn1c/1000"));
        double f = ratio(rep.nanos(caseName("floor", l, 1000000)), rep.nanos(caseName("floor", l, 1000)));
        std::printf("cost at 1,000,000 / cost at 1,000:");
        printCell(v, " valchek %.2f");
        printCell(a, ", asn1c %.2f");
        printCell(f, ", floor %.2f");
        std::printf("\n");
    }

    std::printf("\nScaling cases (valchek), cost per unit\n");
    std::printf("%-18s %10s %10s %12s %14s\n", "case", "units", "unit", "ns/unit", "instr/unit");
    for (const ScalingRow& s : kScaling) {
        double ns = rep.nanos(std::string("scaling/") + s.name);
        auto ii = instructions.find(s.name);
        std::printf("%-18s %10u %10s ", shapeName(s.shape), s.units, unitName(s.shape));
        if (ns < 0)
            std::printf("%12s ", "-");
        else
            std::printf("%12.2f ", ns);
        if (ii == instructions.end())
            std::printf("%14s\n", "-");
        else
            std::printf("%14.1f\n", ii->second / s.units);
    }
}

// --- callgrind -----------------------------------------------------------------------

// CASE is valchek/LAYOUT/N, asn1c/N or a scaling case. The records are built
// for N alone; the check runs once on the first record before collection
// starts, so that what happens only on a first call (asn1c fills in
// inherited descriptor slots) is not counted.
int runCallgrind(const std::string& which) {
    uint32_t n = 0;
    size_t slash = which.rfind('/');
    if (slash != std::string::npos) n = static_cast<uint32_t>(std::strtoul(which.c_str() + slash + 1, nullptr, 10));
    if (n > 0 && which.compare(0, 6, "asn1c/") == 0) {
        Data d;
        d.plain = makeRecords(n);
        Asn1cBatch& a = d.asn1cSide();
        setAsn1cCount(&a, 1);
        int r = asn1cCheck(&a);
        setAsn1cCount(&a, n);
        CALLGRIND_TOGGLE_COLLECT;
        r |= asn1cCheck(&a);
        CALLGRIND_TOGGLE_COLLECT;
        if (r != 0) std::fprintf(stderr, "asn1c rejected the batch\n");
        return r == 0 ? 0 : 1;
    }
    for (Layout l : kLayouts) {
        if (n == 0 || which != caseName("valchek", l, n)) continue;
        Data d;
        d.plain = makeRecords(n);
        LayoutData& v = d.layout(l);
        LeanHost host;
        initLeanHost(&host);
        const SchemaTables* tables = v.tables.schema.tables();
        setBatchCount(&v.batch, 1);
        int32_t r = leanCheck(&host, tables, v.tables.batchPdu, v.batch.value);
        setBatchCount(&v.batch, n);
        CALLGRIND_TOGGLE_COLLECT;
        r |= leanCheck(&host, tables, v.tables.batchPdu, v.batch.value);
        CALLGRIND_TOGGLE_COLLECT;
        if (r != 0) std::fprintf(stderr, "valchek rejected the batch\n");
        return r == 0 ? 0 : 1;
    }
    for (const ScalingRow& s : kScaling) {
        if (which != s.name) continue;
        std::unique_ptr<ScalingCase> c(makeScaling(s));
        LeanHost host;
        initLeanHost(&host);
        const SchemaTables* tables = c->schema.tables();
        int32_t r = leanCheck(&host, tables, c->pdu, c->value);
        CALLGRIND_TOGGLE_COLLECT;
        r |= leanCheck(&host, tables, c->pdu, c->value);
        CALLGRIND_TOGGLE_COLLECT;
        if (r != 0) std::fprintf(stderr, "the value of %s was rejected\n", s.name);
        return r == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "unknown case %s\n", which.c_str());
    return 2;
}

// --- rejections -------------------------------------------------------------------------

std::string describeChain(const kit::Report& r, const kit::Schema& s) {
    std::string out;
    for (size_t i = r.chain.size(); i-- > 0;) {
        const kit::FrameInfo& f = r.chain[i];
        if (f.frameKind == FRAME_ROOT) continue;
        if (!out.empty()) out += " > ";
        out += f.hasTypeName ? f.typeName : "?";
        if (f.componentName)
            out += "." + s.nameOf(f.componentName);
        else if (f.frameKind == FRAME_ELEMENTS && f.ordinal > 0)
            out += "[" + std::to_string(f.ordinal) + "]";
    }
    return out;
}

// asn1c names the generated file with the folder it was built in.
std::string withoutFolders(std::string m) {
    size_t open = m.rfind('(');
    size_t slash = m.rfind('/');
    if (open != std::string::npos && slash != std::string::npos && slash > open)
        m.erase(open + 1, slash - open);
    return m;
}

struct Spoil {
    const char* what;
    void (*apply)(PlainRecord* p);
    bool asn1cChecks;  // false: asn1c does not check this constraint
};

const Spoil kSpoils[] = {
    {"items[1] = 101, outside INTEGER (-100..100)", [](PlainRecord* p) { p->items[0] = 101; }, true},
    {"id = 70000, outside INTEGER (0..65535)", [](PlainRecord* p) { p->id = 70000; }, true},
    {"name of 0 letters, outside SIZE (1..32)", [](PlainRecord* p) { p->nameLength = 0; }, true},
    {"name[1] = 0xC8, not an IA5String character",
     [](PlainRecord* p) { p->name[0] = static_cast<char>(0xC8); }, true},
    {"code = \"A*\", '*' not a PrintableString character",
     [](PlainRecord* p) { p->code[1] = '*'; }, true},
    {"level = 3, not in the ENUMERATED list", [](PlainRecord* p) { p->level = 3; }, false},
};

// Checks `plain` on every layout and on asn1c; prints what each says and
// returns the number of sides that got it wrong.
int checkEverySide(const std::vector<PlainRecord>& plain, bool spoilt, bool asn1cChecks) {
    int failures = 0;
    Data d;
    d.plain = plain;
    std::string message;
    int ar = asn1cCheck(&d.asn1cSide(), &message);
    if (ar)
        std::printf("  asn1c:    rejects, \"%s\"\n", withoutFolders(message).c_str());
    else
        std::printf("  asn1c:    accepts%s\n", spoilt && !asn1cChecks ? " (it does not check this constraint)" : "");
    if (spoilt ? asn1cChecks && !ar : ar != 0) failures++;
    for (Layout l : kLayouts) {
        LayoutData& v = d.layout(l);
        kit::Host host;
        kit::Outcome out = host.check(v.tables.schema.tables(), v.tables.batchPdu, v.batch.value);
        std::printf("  %-9s ", (std::string(layoutName(l)) + ":").c_str());
        if (out.reported)
            std::printf("rejects, code %d, errInt %lld, at %s\n", out.report.code,
                        static_cast<long long>(out.report.intValue),
                        describeChain(out.report, v.tables.schema).c_str());
        else
            std::printf("accepts\n");
        if (out.reported != spoilt) failures++;
    }
    return failures;
}

int runRejections() {
    const uint32_t n = 1000;
    std::vector<PlainRecord> plain = makeRecords(n);
    // The record spoilt is the first one past the middle with an item.
    uint32_t index = n / 2;
    while (plain[index].itemCount == 0) index++;
    std::printf("unspoilt batch of %u records\n", n);
    int failures = checkEverySide(plain, false, true);
    for (const Spoil& s : kSpoils) {
        std::vector<PlainRecord> spoilt = plain;
        s.apply(&spoilt[index]);
        std::printf("\nrecord %u spoilt: %s\n", index + 1, s.what);
        failures += checkEverySide(spoilt, true, s.asn1cChecks);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    const char* instructionsFile = nullptr;
    const char* rawFile = nullptr;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (std::strncmp(argv[i], "--callgrind=", 12) == 0) return runCallgrind(argv[i] + 12);
        if (std::strcmp(argv[i], "--rejections") == 0) return runRejections();
        if (std::strncmp(argv[i], "--instructions=", 15) == 0) {
            instructionsFile = argv[i] + 15;
            continue;
        }
        if (std::strncmp(argv[i], "--period=", 9) == 0) {
            gPeriod = static_cast<uint32_t>(std::strtoul(argv[i] + 9, nullptr, 10));
            continue;
        }
        if (std::strncmp(argv[i], "--raw=", 6) == 0) {
            rawFile = argv[i] + 6;
            continue;
        }
        rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    for (uint32_t n : kSizes) {
        for (Layout l : kLayouts) {
            benchmark::RegisterBenchmark(caseName("valchek", l, n).c_str(), runValchek, Run{l, n})
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(caseName("floor", l, n).c_str(), runFloor, Run{l, n})
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("asn1c/" + std::to_string(n)).c_str(), runAsn1c, n)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (const ScalingRow& s : kScaling)
        benchmark::RegisterBenchmark((std::string("scaling/") + s.name).c_str(), runScaling, &s)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();

    TableReporter reporter;
    std::ofstream raw;
    if (rawFile) {
        raw.open(rawFile);
        reporter.SetOutputStream(&raw);
        reporter.SetErrorStream(&raw);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printTable(reporter, readInstructions(instructionsFile));
    return 0;
}
