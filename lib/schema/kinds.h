/* What each representation kind is to the library, from the one table of
 * kinds (include/valchek/kinds.def):
 * its display name, how the walker walks it, how a single value compares
 * it whole and part by part, where its size comes from, what its layout
 * holds, which fast path takes it, how a table constraint compares its key
 * and which value range applies to it. Every check asks this table instead
 * of keeping its own list of codes. */
#ifndef VALCHEK_SCHEMA_KINDS_H
#define VALCHEK_SCHEMA_KINDS_H

#include <valchek/kinds.h>
#include <valchek/tables.h>

/* How the walker reaches a value's inner values. */
enum WalkClass {
    CLASS_LEAF,        /* none */
    CLASS_COMPONENTS,  /* SET, SEQUENCE: every present component */
    CLASS_ALTERNATIVE, /* CHOICE: the selected alternative */
    CLASS_ARRAY,       /* elements inline after the count */
    CLASS_POINTED,     /* elements in a block behind the address after the count */
    CLASS_LIST         /* elements in linked nodes */
};

/* The single-value comparison families. A value is compared only with a
 * single value of its own family; the single value's layout may differ from
 * the value's while another type's list is applied (curMode 2), and then a
 * single value of another family is a form with no comparison: the pair
 * differs, under the code of the value's family. */
enum SingleFamily {
    FAMILY_OTHER,     /* NULL, ANY, OBJECT IDENTIFIER, times, open types... */
    FAMILY_INTEGER,   /* 0, 6 signed; 55, 58 unsigned */
    FAMILY_BOOLEAN,   /* 8 */
    FAMILY_REAL,      /* 7 */
    FAMILY_BITS,      /* 1, 2 fixed size; 3, 4 with a length */
    FAMILY_OCTETS,    /* 20, 21 */
    FAMILY_CHARS,     /* 22, 23, 24, 25 */
    FAMILY_BMP,       /* 53: 2-byte characters */
    FAMILY_UNIVERSAL, /* 54: 4-byte characters */
    FAMILY_COMPOUND,  /* 11, 12, 13, 17, 18, 19, 48 */
    FAMILY_SET_OF,    /* 14, 15, 16, 47 */
    FAMILY_COUNT
};

/* How two parts of the same type are compared within a compound single
 * value, by the part type's kind. */
enum PartRule {
    PART_EQUAL,   /* nothing the comparison reads: counts as equal */
    PART_NUMBER,  /* 0, 6, 55, 58: the numbers of the part's width */
    PART_BOOLEAN, /* 8: one byte, signed */
    PART_REAL,    /* 7: by value, NaN equal to anything */
    PART_FIXED,   /* 1, 2, 22: the part's valueSize bytes */
    PART_COUNTED, /* 3, 4, 20, 21, 23, 25, 53, 54: length, then data */
    PART_TEXT,    /* 24: zero-terminated characters */
    PART_NESTED,  /* 11, 12, 13, 17, 18, 19, 48: a nested comparison */
    PART_SET_OF,  /* 14, 15, 16, 47: nested as an element, equal as a component */
    PART_RULE_COUNT
};

/* How a kind's size is measured; kinds without a size pass every size list. */
enum SizeSource {
    SIZE_NONE,
    SIZE_LENGTH,  /* the length field of `width` bytes */
    SIZE_NUL,     /* the characters before the zero byte */
    SIZE_COUNT,   /* the count field of `width` bytes */
    SIZE_ORDINAL  /* the nodes the walk counted */
};

/* How a table constraint compares an object's key with a value of the
 * kind. Kinds with no comparison of their own (ENUMERATED, BOOLEAN, REAL,
 * the bit strings, the wide character strings, ...) match the first object
 * that has a key: stored tables and hosts rely on it. */
enum KeyRule {
    KEY_ANY,         /* no comparison: every key matches */
    KEY_ALTERNATIVE, /* 13: the same alternative, compared by its own kind's rule */
    KEY_NUMBER,      /* 0, 55: the numbers of the type's width */
    KEY_COUNTED,     /* 20, 21, 23, 25, 26, 28, 63, 74: the lengths, then the data where
                        the storage form puts it, in bytes or in arcs (UNIT_ARC) */
    KEY_FIXED,       /* 22: the characters the fixed array's storage holds */
    KEY_TEXT,        /* 24: zero-terminated characters */
    KEY_ARC_LIST,    /* 27: the arcs of a linked list, to the end of both */
    KEY_RULE_COUNT
};

/* Which value range applies to a kind, and whether bounds another type's
 * list lays out in the kind can be read as numbers. */
enum RangeRule {
    RANGE_NONE,    /* no range: every value conforms, no bounds are read */
    RANGE_INTEGER, /* 0, 55: numbers of the width, unsigned with KIND_UNSIGNED_FORM */
    RANGE_REAL     /* 7: a float or a double by the width */
};

/* Which fast path takes a kind's values (each still decided by the same
 * checkers as the full walk). */
enum {
    FAST_WALK = 0x01,         /* the frameless walk and the element plans enter it */
    FAST_NUMBER = 0x02,       /* a range is compared in place, without the checker */
    FAST_SINGLE = 0x04,       /* a single value is compared in place, without frames */
    FAST_SIZE = 0x08,         /* the length or count field is read in place */
    FAST_INLINE_CHARS = 0x10, /* the plans test the implied alphabet of inline characters */
    FAST_ENUM = 0x20,         /* the plans test a run of consecutive ENUMERATED numbers */
    FAST_MAPPED = 0x40,       /* the plans the full walk runs map its blocks as it does */
    FAST_POINTED_CHARS = 0x80 /* the plans test the implied alphabet of one-byte characters
                                 behind an address, and hold their length to the address space */
};

/* One kind's row, 16 bytes.
 *   0 name  4 walkClass u8  5 family u8  6 partRule u8  7 sizeSource u8
 *   8 traits u16  10 fast u8  11 storage u4, unit u4  12 keyRule u8
 *   13 rangeRule u8  14 (2 bytes unused) */
typedef struct KindInfo {
    const char* name;   /* the built-in display name */
    uint8_t walkClass;  /* WalkClass */
    uint8_t family;     /* SingleFamily */
    uint8_t partRule;   /* PartRule */
    uint8_t sizeSource; /* SizeSource */
    uint16_t traits;    /* KIND_* */
    uint8_t fast;       /* FAST_* */
    uint8_t storage;    /* StorageForm, and StorageUnit << 4 */
    uint8_t keyRule;    /* KeyRule */
    uint8_t rangeRule;  /* RangeRule */
} KindInfo;

VALCHEK_SIZE(KindInfo, 16);
VALCHEK_AT(KindInfo, name, 0);
VALCHEK_AT(KindInfo, walkClass, 4);
VALCHEK_AT(KindInfo, family, 5);
VALCHEK_AT(KindInfo, partRule, 6);
VALCHEK_AT(KindInfo, sizeSource, 7);
VALCHEK_AT(KindInfo, traits, 8);
VALCHEK_AT(KindInfo, fast, 10);
VALCHEK_AT(KindInfo, storage, 11);
VALCHEK_AT(KindInfo, keyRule, 12);
VALCHEK_AT(KindInfo, rangeRule, 13);
VALCHEK_SIZE64(KindInfo, 24);
VALCHEK_AT64(KindInfo, name, 0);
VALCHEK_AT64(KindInfo, walkClass, 8);
VALCHEK_AT64(KindInfo, family, 9);
VALCHEK_AT64(KindInfo, partRule, 10);
VALCHEK_AT64(KindInfo, sizeSource, 11);
VALCHEK_AT64(KindInfo, traits, 12);
VALCHEK_AT64(KindInfo, fast, 14);
VALCHEK_AT64(KindInfo, storage, 15);
VALCHEK_AT64(KindInfo, keyRule, 16);
VALCHEK_AT64(KindInfo, rangeRule, 17);

#define KIND_STORAGE(form, unit) (uint8_t)((form) | ((unit) << 4))

#ifdef __cplusplus

/* One row per kind 0 to 84, in kind order, from kinds.def: display name,
 * walk class, single-value family, part rule, size source, layout traits,
 * fast paths, storage form and unit, key rule, range rule. */
constexpr KindInfo kKindTable[KIND_COUNT] = {
#define VALCHEK_KIND(code, id, name, storage, unit, traits, tag, slot, walk, family, part, size, \
                     fast, key, range)                                                       \
    {name, walk, family, part, size, traits, fast, KIND_STORAGE(storage, unit), key, range},
#include <valchek/kinds.def>
#undef VALCHEK_KIND
};
static_assert(sizeof kKindTable / sizeof kKindTable[0] == KIND_COUNT, "one row per kind");

/* kinds.def lists the codes in order, so that row k is kind k. */
constexpr int32_t kKindCodes[KIND_COUNT] = {
#define VALCHEK_KIND(code, id, ...) code,
#include <valchek/kinds.def>
#undef VALCHEK_KIND
};
constexpr bool kindCodesInOrder() {
    for (int32_t k = 0; k < KIND_COUNT; k++)
        if (kKindCodes[k] != k) return false;
    return true;
}
static_assert(kindCodesInOrder(), "kinds.def lists the kind codes out of order");

/* The columns that must agree with one another: a counted key is read
 * where the storage form puts its data, in bytes or arcs; a range of
 * numbers is the in-place range's and applies to no ENUMERATED; two link
 * words are a list node's. */
constexpr bool kindColumnsAgree(const KindInfo& i) {
    uint8_t form = i.storage & 15, unit = i.storage >> 4;
    if (i.keyRule == KEY_COUNTED && (form == STORAGE_FIXED || (unit != UNIT_BYTE && unit != UNIT_ARC)))
        return false;
    if (i.rangeRule == RANGE_INTEGER && (i.family != FAMILY_INTEGER || (i.traits & KIND_ENUMERATION)))
        return false;
    if (((i.fast & FAST_NUMBER) != 0) != (i.rangeRule == RANGE_INTEGER)) return false;
    if ((i.traits & KIND_TWO_LINKS) && !(i.traits & KIND_LIST_FORM)) return false;
    return i.keyRule < KEY_RULE_COUNT;
}

constexpr bool kindTableAgrees() {
    for (int32_t k = 0; k < KIND_COUNT; k++)
        if (!kindColumnsAgree(kKindTable[k])) return false;
    return true;
}
static_assert(kindTableAgrees(), "the kind table's columns contradict one another");

/* The row of every code outside 0 to 84: tables from the compiler never
 * hold one, but a value of such a kind must be walked as a leaf with no
 * size and a frame must not point at garbage. */
constexpr KindInfo kKindOutside = {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK,
                                   KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE};
static_assert(kindColumnsAgree(kKindOutside), "the row outside the codes contradicts itself");

inline const KindInfo* kindInfo(int32_t kind) {
    return (uint32_t)kind < KIND_COUNT ? &kKindTable[kind] : &kKindOutside;
}

/* The kinds whose row meets a test, worked out from the table when
 * compiled: at most three runs of consecutive codes (of the kinds that meet
 * it, or of those that do not, whichever holds the codes outside 0 to 84
 * on the right side), else three words of bits (kind k is bit k % 32 of
 * word k / 32). The walks ask the table something of every value they meet:
 * a test of the kind against such constants needs no load and, in
 * position-independent code, no setup of the table's address. */
typedef struct KindSet {
    int32_t low[3];      /* the runs' first codes */
    uint32_t span[3];    /* and their lengths less one */
    uint32_t runs;       /* 0 to 3; 4: the words stand for the set */
    bool negate;         /* the runs are of the kinds that do not meet the test */
    bool outside;        /* the answer for codes outside 0 to 84 */
    uint32_t words[3];
} KindSet;

template <typename Test>
constexpr KindSet kindSetOf(Test test) {
    KindSet set = {{0, 0, 0}, {0, 0, 0}, 0, false, test(kKindOutside), {0, 0, 0}};
    set.negate = set.outside;
    uint32_t runs = 0;
    bool open = false;
    for (int32_t k = 0; k <= KIND_COUNT; k++) {
        bool member = k < KIND_COUNT && test(kKindTable[k]) != set.negate;
        if (k < KIND_COUNT && test(kKindTable[k])) set.words[k / 32] |= 1u << (k % 32);
        if (member && !open) {
            if (runs < 3) set.low[runs] = k;
            runs++;
            open = true;
        } else if (!member && open) {
            if (runs <= 3) set.span[runs - 1] = (uint32_t)(k - 1 - set.low[runs - 1]);
            open = false;
        }
    }
    set.runs = runs <= 3 ? runs : 4;
    return set;
}

__attribute__((always_inline)) inline bool kindIn(int32_t kind, const KindSet set) {
    if (set.runs == 4) {
        uint32_t k = (uint32_t)kind;
        if (k >= KIND_COUNT) return set.outside;
        uint32_t word = k < 32 ? set.words[0] : k < 64 ? set.words[1] : set.words[2];
        return (word >> (k % 32)) & 1;
    }
    bool in = (set.runs > 0 && (uint32_t)(kind - set.low[0]) <= set.span[0]) ||
              (set.runs > 1 && (uint32_t)(kind - set.low[1]) <= set.span[1]) ||
              (set.runs > 2 && (uint32_t)(kind - set.low[2]) <= set.span[2]);
    return in != set.negate;
}

/* Whether the kind's layout has any of `Traits` (KIND_*). */
template <uint32_t Traits>
__attribute__((always_inline)) inline bool kindHas(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return (i.traits & Traits) != 0; });
    return kindIn(kind, set);
}

/* Whether any of the fast paths `Fast` (FAST_*) takes the kind. */
template <uint32_t Fast>
__attribute__((always_inline)) inline bool kindFast(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return (i.fast & Fast) != 0; });
    return kindIn(kind, set);
}

/* Whether the kind's layout has all of `Traits` (KIND_*). */
template <uint32_t Traits>
__attribute__((always_inline)) inline bool kindHasAll(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return (i.traits & Traits) == Traits; });
    return kindIn(kind, set);
}

template <uint8_t Class>
__attribute__((always_inline)) inline bool kindWalkedAs(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return i.walkClass == Class; });
    return kindIn(kind, set);
}

template <uint8_t Source>
__attribute__((always_inline)) inline bool kindSizedBy(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return i.sizeSource == Source; });
    return kindIn(kind, set);
}

template <uint8_t Form>
__attribute__((always_inline)) inline bool kindStoredAs(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return (i.storage & 15) == Form; });
    return kindIn(kind, set);
}

template <uint8_t Unit>
__attribute__((always_inline)) inline bool kindCountsIn(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return (i.storage >> 4) == Unit; });
    return kindIn(kind, set);
}

template <uint8_t Rule>
__attribute__((always_inline)) inline bool kindKeyedBy(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return i.keyRule == Rule; });
    return kindIn(kind, set);
}

template <uint8_t Rule>
__attribute__((always_inline)) inline bool kindRangedAs(int32_t kind) {
    constexpr KindSet set = kindSetOf([](const KindInfo& i) { return i.rangeRule == Rule; });
    return kindIn(kind, set);
}

/* Whether the kind's range is of signed numbers: one run of codes, as
 * cheap as a test of one code. */
__attribute__((always_inline)) inline bool kindRangedSigned(int32_t kind) {
    constexpr KindSet set = kindSetOf(
        [](const KindInfo& i) { return i.rangeRule == RANGE_INTEGER && !(i.traits & KIND_UNSIGNED_FORM); });
    return kindIn(kind, set);
}

__attribute__((always_inline)) inline WalkClass walkClassOf(int32_t kind) {
    if (kindWalkedAs<CLASS_LEAF>(kind)) return CLASS_LEAF;
    if (kindWalkedAs<CLASS_COMPONENTS>(kind)) return CLASS_COMPONENTS;
    if (kindWalkedAs<CLASS_ALTERNATIVE>(kind)) return CLASS_ALTERNATIVE;
    if (kindWalkedAs<CLASS_ARRAY>(kind)) return CLASS_ARRAY;
    if (kindWalkedAs<CLASS_POINTED>(kind)) return CLASS_POINTED;
    return CLASS_LIST;
}

/* The single-value comparison family, and how parts of the kind are
 * compared within a compound single value: asked once a comparison, a
 * load of the row. */
inline SingleFamily familyOf(int32_t kind) { return (SingleFamily)kindInfo(kind)->family; }
inline PartRule partRuleOf(int32_t kind) { return (PartRule)kindInfo(kind)->partRule; }

/* How a table constraint compares keys of the kind: asked once a key, a
 * load of the row. */
inline KeyRule keyRuleOf(int32_t kind) { return (KeyRule)kindInfo(kind)->keyRule; }

__attribute__((always_inline)) inline SizeSource sizeSourceOf(int32_t kind) {
    if (kindSizedBy<SIZE_NONE>(kind)) return SIZE_NONE;
    if (kindSizedBy<SIZE_LENGTH>(kind)) return SIZE_LENGTH;
    if (kindSizedBy<SIZE_COUNT>(kind)) return SIZE_COUNT;
    if (kindSizedBy<SIZE_ORDINAL>(kind)) return SIZE_ORDINAL;
    return SIZE_NUL;
}

#endif

#endif
