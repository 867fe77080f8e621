// The benchmark program: the Record module of bench/record.asn1 checked by
// valchek (through valchekTbl) and by asn1c (asn_check_constraints), on the
// same records, side by side in one run; and the scaling cases.
//
//   valchek_bench [benchmark flags] [--instructions=FILE] [--raw=FILE]
//       runs every case and prints the table; FILE holds "case count" lines
//       from the callgrind runs and adds their instructions per record;
//       --raw sends Google Benchmark's own lines to a file instead.
//   valchek_bench --callgrind=CASE
//       checks CASE once under callgrind's collection (the check alone);
//       CASE: valchek, asn1c, or a scaling case such as list/1000000.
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
const uint32_t kCallgrindRecords = 2000;

// One data set for every N: each run checks the first N records.
struct Data {
    RecordTables tables;
    std::vector<PlainRecord> plain;
    ValchekBatch valchek;
    Asn1cBatch asn1c;
};

Data* makeData(uint32_t records) {
    Data* d = new Data();
    buildRecordTables(&d->tables);
    d->plain = makeRecords(records);
    buildValchekBatch(d->tables, d->plain, &d->valchek);
    buildAsn1cBatch(d->plain, &d->asn1c);
    return d;
}

Data& data() {
    static Data* d = makeData(1000000);
    return *d;
}

void perItem(benchmark::State& state, double units) {
    state.counters["per_item"] =
        benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

void runValchek(benchmark::State& state, uint32_t n) {
    Data& d = data();
    setBatchCount(&d.valchek, n);
    LeanHost host;
    initLeanHost(&host);
    const SchemaTables* tables = d.tables.schema.tables();
    for (auto _ : state) {
        int32_t r = leanCheck(&host, tables, d.tables.batchPdu, d.valchek.value);
        benchmark::DoNotOptimize(r);
        if (r != 0) state.SkipWithError("valchek rejected the batch");
    }
    perItem(state, n);
}

void runAsn1c(benchmark::State& state, uint32_t n) {
    Data& d = data();
    setAsn1cCount(&d.asn1c, n);
    for (auto _ : state) {
        int r = asn1cCheck(&d.asn1c);
        benchmark::DoNotOptimize(r);
        if (r != 0) state.SkipWithError("asn1c rejected the batch");
    }
    perItem(state, n);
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

void printCell(double v, const char* format) {
    if (v < 0)
        std::printf("%14s", "-");
    else
        std::printf(format, v);
}

void printTable(const TableReporter& rep, const std::map<std::string, double>& instructions) {
    std::printf("\nRecord module, cost per record (medians of the repetitions)\n");
    std::printf("%10s %14s %14s %8s\n", "N", "valchek ns", "asn1c ns", "ratio");
    for (uint32_t n : kSizes) {
        double v = rep.nanos("valchek/" + std::to_string(n));
        double a = rep.nanos("asn1c/" + std::to_string(n));
        std::printf("%10u ", n);
        printCell(v, "%14.1f");
        std::printf(" ");
        printCell(a, "%14.1f");
        if (v > 0 && a > 0)
            std::printf(" %8.2f\n", v / a);
        else
            std::printf(" %8s\n", "-");
    }
    double v1 = rep.nanos("valchek/1000"), v6 = rep.nanos("valchek/1000000");
    double a1 = rep.nanos("asn1c/1000"), a6 = rep.nanos("asn1c/1000000");
    if (v1 > 0 && v6 > 0 && a1 > 0 && a6 > 0)
        std::printf("cost at 1,000,000 / cost at 1,000: valchek %.2f, asn1c %.2f\n", v6 / v1,
                    a6 / a1);

    auto vi = instructions.find("valchek");
    auto ai = instructions.find("asn1c");
    if (vi != instructions.end() && ai != instructions.end()) {
        double vr = vi->second / kCallgrindRecords, ar = ai->second / kCallgrindRecords;
        std::printf("\ncallgrind, N = %u: instructions per record\n", kCallgrindRecords);
        std::printf("%10s %14s %14s %8s\n", "", "valchek", "asn1c", "ratio");
        std::printf("%10u %14.1f %14.1f %8.2f\n", kCallgrindRecords, vr, ar, vr / ar);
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

// The check runs once before collection starts, so that what happens only
// on a first call (asn1c fills in inherited descriptor slots) is not counted.
int runCallgrind(const std::string& which) {
    if (which == "valchek" || which == "asn1c") {
        Data* d = makeData(kCallgrindRecords);
        LeanHost host;
        initLeanHost(&host);
        const SchemaTables* tables = d->tables.schema.tables();
        int r;
        if (which == "valchek") {
            r = leanCheck(&host, tables, d->tables.batchPdu, d->valchek.value);
            CALLGRIND_TOGGLE_COLLECT;
            r |= leanCheck(&host, tables, d->tables.batchPdu, d->valchek.value);
            CALLGRIND_TOGGLE_COLLECT;
        } else {
            r = asn1cCheck(&d->asn1c);
            CALLGRIND_TOGGLE_COLLECT;
            r |= asn1cCheck(&d->asn1c);
            CALLGRIND_TOGGLE_COLLECT;
        }
        if (r != 0) std::fprintf(stderr, "%s rejected the batch\n", which.c_str());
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
    void (*apply)(uint8_t* valchekRecord, const RecordTables& t, Asn1cRecordView a);
    bool asn1cChecks;  // false: asn1c does not check this constraint
};

const Spoil kSpoils[] = {
    {"items[1] = 101, outside INTEGER (-100..100)",
     [](uint8_t* v, const RecordTables& t, Asn1cRecordView a) {
         kit::put<int32_t>(v + t.offset[6] + 4, 101);
         *a.item0 = 101;
     },
     true},
    {"id = 70000, outside INTEGER (0..65535)",
     [](uint8_t* v, const RecordTables& t, Asn1cRecordView a) {
         kit::put<int32_t>(v + t.offset[0], 70000);
         *a.id = 70000;
     },
     true},
    {"name of 0 letters, outside SIZE (1..32)",
     [](uint8_t* v, const RecordTables& t, Asn1cRecordView a) {
         kit::put<uint16_t>(v + t.offset[1], 0);
         *a.nameSize = 0;
     },
     true},
    {"name[1] = 0xC8, not an IA5String character",
     [](uint8_t* v, const RecordTables& t, Asn1cRecordView a) {
         v[t.offset[1] + 2] = 0xC8;
         a.name[0] = 0xC8;
     },
     true},
    {"code = \"A*\", '*' not a PrintableString character",
     [](uint8_t* v, const RecordTables& t, Asn1cRecordView a) {
         v[t.offset[2] + 3] = '*';
         a.code[1] = '*';
     },
     true},
    {"level = 3, not in the ENUMERATED list",
     [](uint8_t* v, const RecordTables& t, Asn1cRecordView a) {
         kit::put<int32_t>(v + t.offset[4], 3);
         *a.level = 3;
     },
     false},
};

int runRejections() {
    const uint32_t n = 1000;
    std::unique_ptr<Data> d(makeData(n));
    // The record spoilt is the first one past the middle with an item.
    uint32_t index = n / 2;
    while (d->plain[index].itemCount == 0) index++;
    kit::Host host;
    const SchemaTables* tables = d->tables.schema.tables();
    int failures = 0;

    kit::Outcome ok = host.check(tables, d->tables.batchPdu, d->valchek.value);
    std::string message;
    int asn1cOk = asn1cCheck(&d->asn1c, &message);
    std::printf("unspoilt batch of %u records: valchek %s, asn1c %s\n", n,
                ok.reported ? "rejects" : "accepts", asn1cOk ? "rejects" : "accepts");
    if (ok.reported || asn1cOk) failures++;

    uint8_t* record = d->valchek.records.data() + size_t(index) * d->tables.recordSize;
    std::vector<uint8_t> saved(record, record + d->tables.recordSize);
    for (const Spoil& s : kSpoils) {
        // Both representations are rebuilt from the plain records afterwards.
        Asn1cRecordView a = asn1cRecord(&d->asn1c, index);
        s.apply(record, d->tables, a);
        kit::Outcome out = host.check(tables, d->tables.batchPdu, d->valchek.value);
        int ar = asn1cCheck(&d->asn1c, &message);
        std::printf("\nrecord %u spoilt: %s\n", index + 1, s.what);
        if (out.reported)
            std::printf("  valchek: rejects, code %d, errInt %lld, at %s\n", out.report.code,
                        static_cast<long long>(out.report.intValue),
                        describeChain(out.report, d->tables.schema).c_str());
        else
            std::printf("  valchek: accepts\n");
        if (ar)
            std::printf("  asn1c:   rejects, \"%s\"\n", withoutFolders(message).c_str());
        else
            std::printf("  asn1c:   accepts%s\n",
                        s.asn1cChecks ? "" : " (it does not check this constraint)");
        if (!out.reported || (s.asn1cChecks && !ar)) failures++;
        std::memcpy(record, saved.data(), saved.size());
        buildAsn1cBatch(d->plain, &d->asn1c);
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
        if (std::strncmp(argv[i], "--raw=", 6) == 0) {
            rawFile = argv[i] + 6;
            continue;
        }
        rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    for (uint32_t n : kSizes) {
        benchmark::RegisterBenchmark(("valchek/" + std::to_string(n)).c_str(), runValchek, n)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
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
