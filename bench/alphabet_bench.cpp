// The per-character cost of the permitted-alphabet check: implied alphabets
// of the four constrained string types, an explicit alphabet followed by the
// implied one, and a BMPString whose alphabet sits above a base code point.
// Every string conforms, so each run reads every character.
//
//   build/linux32/alphabet_bench --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "constraints/alphabet.h"

namespace {

// A string type of kind 23 (length, then the characters inline) or 53.
struct Fixture {
    std::vector<uint8_t> value;
    std::vector<uint16_t> wide;
    std::vector<uint8_t> alphabet;  // count (16 bits), then the codes
    uint32_t base = 0;
    uint32_t words[3] = {0, 0, 0};
    ConstraintEntry entry{};
    TypeDesc type{};
    SchemaTables tables{};
    HostEnv env{};
    CheckFrame frame{};

    Fixture(int32_t kind, uint32_t tag) {
        type.kind = kind;
        type.tagNumber = tag;
        type.width = 4;
        type.dataOffset = 4;
        tables.constraints = &entry;
        tables.words = words;
        env.tables = &tables;
        frame.env = &env;
    }

    void explicitAlphabet(const std::string& codes) {
        alphabet.resize(2 + codes.size());
        uint16_t n = static_cast<uint16_t>(codes.size());
        std::memcpy(alphabet.data(), &n, 2);
        std::memcpy(alphabet.data() + 2, codes.data(), codes.size());
        entry.kind = CONSTRAINT_ALPHABET;
        entry.param = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(alphabet.data()));
    }

    // `length` characters drawn from `from` in a fixed pseudo-random order,
    // so that no branch predictor learns the string.
    void text(const std::string& from, uint32_t length) {
        value.assign(4 + length, 0);
        std::memcpy(value.data(), &length, 4);
        uint32_t state = 12345;
        for (uint32_t i = 0; i < length; i++) {
            state = state * 1103515245u + 12345u;
            value[4 + i] = static_cast<uint8_t>(from[(state >> 16) % from.size()]);
        }
    }

    void wideText(const std::string& from, uint32_t length, uint32_t baseCodePoint) {
        base = baseCodePoint;
        words[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&base));
        type.firstMember = 0;
        wide.resize(length);
        uint32_t state = 12345;
        for (uint32_t i = 0; i < length; i++) {
            state = state * 1103515245u + 12345u;
            wide[i] = static_cast<uint16_t>(base + static_cast<uint8_t>(from[(state >> 16) % from.size()]));
        }
        value.assign(8, 0);
        std::memcpy(value.data(), &length, 4);
        uint32_t pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wide.data()));
        std::memcpy(value.data() + 4, &pointer, 4);
    }

    void run(benchmark::State& state, int32_t entryIndex) {
        for (auto _ : state) {
            bool ok = checkAlphabet(&tables, &type, entryIndex, value.data(), &frame);
            benchmark::DoNotOptimize(ok);
            if (!ok) state.SkipWithError("the string was rejected");
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
};

const std::string kDigits = " 0123456789";
const std::string kPrintable =
    " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";

std::string visible() {
    std::string s;
    for (int c = 32; c <= 126; c++) s += static_cast<char>(c);
    return s;
}

void BM_NumericString(benchmark::State& state) {
    Fixture f(KIND_CHARS_INLINE, TAG_NUMERIC_STRING);
    f.text(kDigits, static_cast<uint32_t>(state.range(0)));
    f.run(state, -1);
}

void BM_PrintableString(benchmark::State& state) {
    Fixture f(KIND_CHARS_INLINE, TAG_PRINTABLE_STRING);
    f.text(kPrintable, static_cast<uint32_t>(state.range(0)));
    f.run(state, -1);
}

void BM_IA5String(benchmark::State& state) {
    Fixture f(KIND_CHARS_INLINE, TAG_IA5_STRING);
    f.text(visible(), static_cast<uint32_t>(state.range(0)));
    f.run(state, -1);
}

void BM_VisibleString(benchmark::State& state) {
    Fixture f(KIND_CHARS_INLINE, TAG_VISIBLE_STRING);
    f.text(visible(), static_cast<uint32_t>(state.range(0)));
    f.run(state, -1);
}

// FROM ("a".."z") on a PrintableString: the explicit pass, then the implied.
void BM_ExplicitThenImplied(benchmark::State& state) {
    Fixture f(KIND_CHARS_INLINE, TAG_PRINTABLE_STRING);
    f.explicitAlphabet(kLower);
    f.text(kLower, static_cast<uint32_t>(state.range(0)));
    f.run(state, 0);
}

// A BMPString limited to 64 letters above the base code point 0x400.
void BM_BMPStringExplicit(benchmark::State& state) {
    Fixture f(KIND_BMP_STRING, 30);
    std::string codes;
    for (int c = 0x10; c < 0x50; c++) codes += static_cast<char>(c);
    f.explicitAlphabet(codes);
    f.wideText(codes, static_cast<uint32_t>(state.range(0)), 0x400);
    f.run(state, 0);
}

}  // namespace

BENCHMARK(BM_NumericString)->Arg(16)->Arg(1024);
BENCHMARK(BM_PrintableString)->Arg(16)->Arg(1024);
BENCHMARK(BM_IA5String)->Arg(16)->Arg(1024);
BENCHMARK(BM_VisibleString)->Arg(16)->Arg(1024);
BENCHMARK(BM_ExplicitThenImplied)->Arg(16)->Arg(1024);
BENCHMARK(BM_BMPStringExplicit)->Arg(16)->Arg(1024);

BENCHMARK_MAIN();
