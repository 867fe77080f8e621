#include "alphabet.h"

#include "../host/report.h"
#include "../schema/access.h"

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

constexpr uint8_t kNumericCodes[] = " 0123456789";
constexpr uint8_t kPrintableCodes[] =
    " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A run of consecutive codes, spelled out.
struct CodeRun {
    uint8_t codes[128];
};

constexpr CodeRun alphabetRun(uint8_t first, uint32_t count) {
    CodeRun r{};
    for (uint32_t i = 0; i < count; i++) r.codes[i] = (uint8_t)(first + i);
    return r;
}

constexpr CodeRun kIa5Codes = alphabetRun(0, 128);
constexpr CodeRun kVisibleCodes = alphabetRun(32, 95);

// The alphabet a string type carries by its universal tag, whether or not a
// constraint names one.
bool alphabetImplied(uint32_t tag, Alphabet* out) {
    switch (tag) {
    case TAG_NUMERIC_STRING:
        *out = Alphabet{kNumericCodes, sizeof kNumericCodes - 1};
        return true;
    case TAG_PRINTABLE_STRING:
        *out = Alphabet{kPrintableCodes, sizeof kPrintableCodes - 1};
        return true;
    case TAG_IA5_STRING:
        *out = Alphabet{kIa5Codes.codes, 128};
        return true;
    case TAG_VISIBLE_STRING:
        *out = Alphabet{kVisibleCodes.codes, 95};
        return true;
    default:
        return false;
    }
}

// Whether ch is one of the alphabet's codes: the two ends first, then
// halving between them. The alphabet must be ascending.
bool alphabetContains(const Alphabet* a, uint32_t ch) {
    uint32_t n = a->count;
    if (n == 0) return false;
    const uint8_t* c = a->codes;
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

// Leaves code 26 with the offending code unit as read.
bool alphabetRejects(HostEnv* env, uint32_t codeUnit) {
    env->errInt = codeUnit;
    env->errArg = &env->errInt;
    env->errCode = ERR_ALPHABET;
    return false;
}

// True when every character of the text is in the alphabet. A wide code
// unit outside base to base + 255 is in no alphabet.
bool alphabetPass(HostEnv* env, const AlphabetText* text, const Alphabet* a) {
    const uint8_t* p = text->chars;
    uint32_t n = text->count;
    if (text->unit == 1) {
        for (uint32_t i = 0; i < n; i++)
            if (!alphabetContains(a, p[i])) return alphabetRejects(env, p[i]);
        return true;
    }
    for (uint32_t i = 0; i < n; i++) {
        uint32_t unit = (uint32_t)readUnsigned(p + (uintptr_t)i * text->unit, text->unit);
        uint32_t offset = unit - text->base;
        if (unit < text->base || offset > 255 || !alphabetContains(a, offset))
            return alphabetRejects(env, unit);
    }
    return true;
}

[[noreturn]] void alphabetNullCharacters(HostEnv* env) {
    env->errArg = nullptr;
    env->errCode = ERR_NULL_VALUE;
    reportNullValue(env);
}

// Code units that fit between the characters and the top of the address
// space: a length beyond it can only be read up to the fault, never cut
// short into a pass.
uint32_t alphabetReachable(const uint8_t* chars, uint64_t count, uint32_t unit) {
    uint32_t room = (uint32_t)(0xFFFFFFFFu - (uintptr_t)chars) / unit;
    return count > room ? room : (uint32_t)count;
}

}  // namespace

bool checkAlphabet(const SchemaTables* tables, const TypeDesc* type, int32_t entryIndex,
                   uint8_t* value, CheckFrame* frame) {
    int32_t kind = type->kind;
    if (kind < KIND_CHARS_FIXED || (kind > KIND_CHARS_POINTED && kind != KIND_BMP_STRING &&
                                    kind != KIND_UNIVERSAL_STRING))
        return true;

    HostEnv* env = frame->env;
    if (type->flags & TYPE_INDIRECT) value = readPointer(value);
    if (!value) alphabetNullCharacters(env);

    // Where the characters lie, and for the counted forms how many there
    // are; the fixed and NUL-terminated forms are counted in the characters
    // themselves, so only once the host has said where to read them.
    AlphabetText text = {value, 0, 1, 0};
    uint64_t counted = 0;
    switch (kind) {
    case KIND_CHARS_FIXED:
    case KIND_CHARS_NUL:
        break;
    case KIND_CHARS_INLINE:
        counted = readUnsigned(value, type->width);
        text.chars = value + type->dataOffset;
        break;
    default: // 25, 53, 54: the characters behind a pointer
        counted = readUnsigned(value, type->width);
        text.chars = readPointer(value + type->dataOffset);
        if (kind == KIND_BMP_STRING) text.unit = 2;
        if (kind == KIND_UNIVERSAL_STRING) text.unit = 4;
        if (counted != 0 && !text.chars) alphabetNullCharacters(env);
        break;
    }

    if (type->flags & TYPE_HOST_STORAGE) {
        void* at = (void*)text.chars;
        if (env->ops->storageKind(env, at) == STORAGE_HOST_MANAGED) {
            text.chars = (const uint8_t*)env->ops->storageAddress(env, at);
            bool reads = kind == KIND_CHARS_NUL || (kind == KIND_CHARS_FIXED && type->fixedSize > 0) ||
                         counted != 0;
            if (reads && !text.chars) alphabetNullCharacters(env);
        }
    }

    if (kind == KIND_CHARS_FIXED) {
        // Trailing spaces pad the array; they are not part of the string.
        uint32_t n = type->fixedSize > 0 ? (uint32_t)type->fixedSize : 0;
        while (n > 0 && text.chars[n - 1] == ' ') n--;
        text.count = n;
    } else if (kind == KIND_CHARS_NUL) {
        uint32_t n = 0;
        while (text.chars[n] != 0) n++;
        text.count = n;
    } else {
        text.count = alphabetReachable(text.chars, counted, text.unit);
    }

    if (text.unit > 1) {
        // Alphabet bytes stand for the code points from the type's base on;
        // the base is the check's, so it comes from the host's tables.
        const uint32_t* words = env->tables->words;
        text.base = (uint32_t)readUnsigned(asAddress(words[type->firstMember + 2]), 4);
    }

    Alphabet a;
    if (entryIndex >= 0) {
        const uint8_t* at = asAddress(tables->constraints[entryIndex].param);
        a.count = (uint32_t)readUnsigned(at, 2);
        a.codes = at + 2;
        if (!alphabetPass(env, &text, &a)) return false;
    }
    if (!alphabetImplied(type->tagNumber, &a)) return true;
    return alphabetPass(env, &text, &a);
}
