#include "alphabet.h"

#include "../host/report.h"
#include "../schema/access.h"
#include "../schema/kinds.h"
#include "../schema/storage.h"
#include "value_datum.h"

namespace {

// An alphabet: byte codes in ascending order.
typedef struct Alphabet {
    const uint8_t* codes;
    uint32_t count;
} Alphabet;

// The characters of one string value, read in place.
typedef struct AlphabetText {
    const uint8_t* chars; // the first code unit; null only when there are none
    uint32_t count;       // code units
    uint32_t unit;        // bytes per code unit: 1, 2 (BMPString) or 4 (UniversalString)
    uint32_t base;        // code point of alphabet byte 0 (wide strings; else 0)
} AlphabetText;

// Whether ch is one of the alphabet's codes: the two ends first, then
// halving between them. This is the answer every faster test must give.
constexpr bool alphabetContains(const Alphabet a, uint32_t ch) {
    uint32_t n = a.count;
    if (n == 0) return false;
    const uint8_t* c = a.codes;
    if (ch <= c[0]) return ch == c[0];
    if (ch >= c[n - 1]) return ch == c[n - 1];
    uint32_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (ch == c[mid]) return true;
        if (ch < c[mid])
            hi = mid;
        else
            lo = mid;
    }
    return false;
}

// One bit per byte code: bit (ch % 32) of word (ch / 32).
typedef struct AlphabetSet {
    uint32_t bits[8];
} AlphabetSet;

// The set holding exactly the codes the search admits, so a bit test gives
// the search's answer for every byte.
constexpr AlphabetSet alphabetSetOf(const Alphabet a) {
    AlphabetSet s{};
    for (uint32_t ch = 0; ch < 256; ch++)
        if (alphabetContains(a, ch)) s.bits[ch >> 5] |= 1u << (ch & 31);
    return s;
}

// A run of consecutive codes, spelled out.
typedef struct CodeRun {
    uint8_t codes[128];
} CodeRun;

constexpr CodeRun alphabetRun(uint8_t first, uint32_t count) {
    CodeRun r{};
    for (uint32_t i = 0; i < count; i++) r.codes[i] = (uint8_t)(first + i);
    return r;
}

constexpr uint8_t kNumericCodes[] = " 0123456789";
constexpr uint8_t kPrintableCodes[] =
    " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr CodeRun kIa5Codes = alphabetRun(0, 128);
constexpr CodeRun kVisibleCodes = alphabetRun(32, 95);

// The implied alphabets, built by the compiler into constant tables.
constexpr AlphabetSet kNumericSet = alphabetSetOf(Alphabet{kNumericCodes, 11});
constexpr AlphabetSet kPrintableSet = alphabetSetOf(Alphabet{kPrintableCodes, 74});
constexpr AlphabetSet kIa5Set = alphabetSetOf(Alphabet{kIa5Codes.codes, 128});
constexpr AlphabetSet kVisibleSet = alphabetSetOf(Alphabet{kVisibleCodes.codes, 95});

static_assert(sizeof kNumericCodes - 1 == 11 && sizeof kPrintableCodes - 1 == 74,
              "the implied alphabets are spelled out in full");
static_assert(kIa5Set.bits[0] == 0xFFFFFFFFu && kIa5Set.bits[3] == 0xFFFFFFFFu &&
                  kIa5Set.bits[4] == 0 && kVisibleSet.bits[0] == 0 &&
                  kVisibleSet.bits[3] == 0x7FFFFFFFu,
              "IA5String is 0 to 127, VisibleString 32 to 126");


constexpr AlphabetBytes alphabetBytesOf(const AlphabetSet s) {
    AlphabetBytes b{};
    for (uint32_t ch = 0; ch < 256; ch++) b.admits[ch] = (s.bits[ch >> 5] >> (ch & 31)) & 1;
    return b;
}

constexpr AlphabetBytes kNumericBytes = alphabetBytesOf(kNumericSet);
constexpr AlphabetBytes kPrintableBytes = alphabetBytesOf(kPrintableSet);
constexpr AlphabetBytes kIa5Bytes = alphabetBytesOf(kIa5Set);
constexpr AlphabetBytes kVisibleBytes = alphabetBytesOf(kVisibleSet);

static_assert(kIa5Bytes.admits[127] == 1 && kIa5Bytes.admits[128] == 0 &&
                  kPrintableBytes.admits[(uint8_t)'\''] == 1 && kPrintableBytes.admits[(uint8_t)'*'] == 0,
              "the byte tables give the sets' answers");

// Whether a table admits exactly the codes below 128: then four characters
// are tested at once by their top bits.
constexpr bool admitsBelow128(const AlphabetBytes& b) {
    for (uint32_t ch = 0; ch < 256; ch++)
        if (b.admits[ch] != (ch < 128 ? 1 : 0)) return false;
    return true;
}

static_assert(admitsBelow128(kIa5Bytes) && !admitsBelow128(kVisibleBytes),
              "IA5String's byte table is the codes below 128");

}  // namespace

// The implied alphabet of a tag as bytes, for one-byte strings.
const AlphabetBytes* alphabetImpliedBytes(uint32_t tag) {
    switch (tag) {
    case TAG_NUMERIC_STRING:
        return &kNumericBytes;
    case TAG_PRINTABLE_STRING:
        return &kPrintableBytes;
    case TAG_IA5_STRING:
        return &kIa5Bytes;
    case TAG_VISIBLE_STRING:
        return &kVisibleBytes;
    default:
        return nullptr;
    }
}

namespace {

// The alphabet a string type carries by its universal tag, whether or not a
// constraint names one; null for the types that carry none.
const AlphabetSet* alphabetImplied(uint32_t tag) {
    switch (tag) {
    case TAG_NUMERIC_STRING:
        return &kNumericSet;
    case TAG_PRINTABLE_STRING:
        return &kPrintableSet;
    case TAG_IA5_STRING:
        return &kIa5Set;
    case TAG_VISIBLE_STRING:
        return &kVisibleSet;
    default:
        return nullptr;
    }
}

// An explicit alphabet as one pass learns it: each byte code is searched for
// once, on its first occurrence, and its answer kept for the rest of the
// string. A constant set arrives with every code known.
typedef struct AlphabetMemo {
    Alphabet alphabet;
    uint32_t known[8];     // codes already searched for
    AlphabetSet permitted; // the answers of those searches
} AlphabetMemo;

// Leaves code 26 with the offending code unit as read.
bool alphabetRejects(HostEnv* env, uint32_t codeUnit) {
    env->errInt = codeUnit;
    env->errArg = &env->errInt;
    env->errCode = ERR_ALPHABET;
    return false;
}

__attribute__((always_inline)) inline bool alphabetAdmits(AlphabetMemo* m, uint32_t ch,
                                                          bool learning) {
    uint32_t word = ch >> 5, bit = 1u << (ch & 31);
    if (learning && !(m->known[word] & bit)) {
        m->known[word] |= bit;
        if (alphabetContains(m->alphabet, ch)) m->permitted.bits[word] |= bit;
    }
    return (m->permitted.bits[word] & bit) != 0;
}

// A code unit of 1, 2 or 4 bytes; `unit` is a constant at every call, so
// the width test folds away.
__attribute__((always_inline)) inline uint32_t alphabetUnitAt(const uint8_t* p, uint32_t unit) {
    return (uint32_t)readUnsigned(p, unit);
}

// One pass over the text; `unit` and `learning` are constants at every call,
// so each combination compiles to its own tight loop. A wide code unit
// outside base to base + 255 is in no alphabet.
__attribute__((always_inline)) inline bool alphabetScan(HostEnv* env, const AlphabetText* text,
                                                        AlphabetMemo* m, uint32_t unit,
                                                        bool learning) {
    const uint8_t* p = text->chars;
    const uint8_t* end = p + (uintptr_t)text->count * unit;
    uint32_t base = text->base;
    for (; p != end; p += unit) {
        uint32_t codeUnit = alphabetUnitAt(p, unit);
        uint32_t ch = codeUnit - base;
        if (unit > 1 && (codeUnit < base || ch > 255)) return alphabetRejects(env, codeUnit);
        if (!alphabetAdmits(m, ch, learning)) return alphabetRejects(env, codeUnit);
    }
    return true;
}

// True when every character of the text is in the alphabet of the memo.
bool alphabetPass(HostEnv* env, const AlphabetText* text, AlphabetMemo* m, bool learning) {
    switch (text->unit) {
    case 1:
        return learning ? alphabetScan(env, text, m, 1, true)
                        : alphabetScan(env, text, m, 1, false);
    case 2:
        return learning ? alphabetScan(env, text, m, 2, true)
                        : alphabetScan(env, text, m, 2, false);
    default:
        return learning ? alphabetScan(env, text, m, 4, true)
                        : alphabetScan(env, text, m, 4, false);
    }
}

[[noreturn]] void alphabetNullCharacters(HostEnv* env) {
    env->errArg = nullptr;
    env->errCode = ERR_NULL_VALUE;
    reportNullValue(env);
}

// Code units that fit between the characters and the top of the address
// space (see alphabetReachableBytes).
uint32_t alphabetReachable(const uint8_t* chars, uint64_t count, uint32_t unit) {
    if (unit == 1) return alphabetReachableBytes(chars, count);
    uint32_t room = alphabetRoom(chars) / unit;
    return count > room ? room : (uint32_t)count;
}

}  // namespace

bool alphabetIsBelow128(const AlphabetBytes* table) { return table == &kIa5Bytes; }

bool alphabetRefuseFirst(HostEnv* env, const uint8_t* chars, const AlphabetBytes* table) {
    uint32_t i = 0;
    while (table->admits[chars[i]]) i++;
    return alphabetRejects(env, chars[i]);
}

bool checkAlphabet(const SchemaTables* tables, const TypeDesc* type, int32_t entryIndex,
                   uint8_t* value, CheckFrame* frame) {
    int32_t kind = type->kind;
    if (!kindHas<KIND_CHARACTERS>(kind)) return true;

    HostEnv* env = frame->env;
    if (type->flags & TYPE_INDIRECT) value = readPointer(value);
    if (!value) alphabetNullCharacters(env);

    // Where the characters lie, and for the counted forms how many there
    // are; the fixed and NUL-terminated forms are counted in the characters
    // themselves, so only once the host has said where to read them.
    AlphabetText text = {value, 0, 1, 0};
    uint64_t counted = 0;
    bool terminated = kindSizedBy<SIZE_NUL>(kind);
    bool hasLength = kindHasAll<KIND_CHARACTERS | KIND_HAS_LENGTH>(kind);
    if (hasLength) {
        counted = readUnsigned(value, type->width);
        text.chars = value + type->dataOffset;
        if (kindHasAll<KIND_CHARACTERS | KIND_DATA_POINTED>(kind)) {
            text.chars = readPointer(text.chars);
            if (kindCountsIn<UNIT_WIDE2>(kind)) text.unit = 2;
            if (kindCountsIn<UNIT_WIDE4>(kind)) text.unit = 4;
            if (counted != 0 && !text.chars) alphabetNullCharacters(env);
        }
    }

    if (type->flags & TYPE_HOST_STORAGE) {
        bool reads = terminated || counted != 0 || (!hasLength && type->fixedSize > 0);
        text.chars = datumValueChars(env, type, text.chars, reads);
    }

    if (hasLength) {
        text.count = alphabetReachable(text.chars, counted, text.unit);
    } else if (terminated) {
        uint32_t n = 0;
        while (text.chars[n] != 0) n++;
        text.count = n;
    } else {
        // The fixed array: trailing spaces pad it; they are not part of the
        // string, and characters past the storage do not exist.
        uint32_t n = storageFixedChars(type);
        while (n > 0 && text.chars[n - 1] == ' ') n--;
        text.count = n;
    }

    if (text.unit > 1 && text.count != 0) {
        // Alphabet bytes stand for the code points from the type's base on;
        // the base is the check's, so it comes from the host's tables.
        const AddressWord* words = env->tables->words;
        text.base = (uint32_t)readUnsigned(asAddress(words[type->firstMember + 2]), 4);
    }

    AlphabetMemo memo;
    if (entryIndex >= 0) {
        const uint8_t* at = asAddress(tables->constraints[entryIndex].param);
        memo.alphabet.count = (uint32_t)readUnsigned(at, 2);
        memo.alphabet.codes = at + 2;
        for (uint32_t k = 0; k < 8; k++) memo.known[k] = memo.permitted.bits[k] = 0;
        if (!alphabetPass(env, &text, &memo, true)) return false;
    }
    if (text.unit == 1) {
        const AlphabetBytes* bytes = alphabetImpliedBytes(type->tagNumber);
        return !bytes ||
               alphabetBytesPass(env, text.chars, text.count, bytes, alphabetIsBelow128(bytes));
    }
    const AlphabetSet* implied = alphabetImplied(type->tagNumber);
    if (!implied) return true;
    memo.permitted = *implied;
    return alphabetPass(env, &text, &memo, false);
}
