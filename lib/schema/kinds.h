/* What each representation kind is, in one table beside the kind codes:
 * its display name, how the walker walks it, how a single value compares
 * it whole and part by part, where its size comes from, what its layout
 * holds and which fast path takes it. Every check asks this table instead
 * of keeping its own list of codes. */
#ifndef VALCHEK_SCHEMA_KINDS_H
#define VALCHEK_SCHEMA_KINDS_H

#include "tables.h"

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

/* What a kind's layout has. */
enum {
    KIND_HAS_LENGTH = 0x001,     /* a length field of `width` bytes leads the value */
    KIND_DATA_POINTED = 0x002,   /* its data lies behind the address at dataOffset */
    KIND_LIST_FORM = 0x004,      /* SET OF / SEQUENCE OF as a linked list of nodes */
    KIND_COUNTED_FORM = 0x008,   /* SET OF / SEQUENCE OF with a count, inline or pointed */
    KIND_SET_OF_FORM = 0x010,    /* one of the SET OF forms */
    KIND_BY_PARTS = 0x020,       /* a single value compares it part by part: SET, SEQUENCE,
                                    CHOICE and the SEQUENCE OF forms (SET OF is not compared) */
    KIND_CHARACTERS = 0x040,     /* checkAlphabet reads its characters: 22 to 25, 53, 54 */
    KIND_NAMED_BY_TAG = 0x080,   /* displayed by its tag's string name where it has one */
    KIND_TAG_REPERTOIRE = 0x100, /* checked only for the tags whose repertoire is modelled */
    KIND_UNCHECKED = 0x200,      /* 31 to 44: values, and all inside them, are passed over */
    KIND_ENUMERATION = 0x400,    /* an ENUMERATED value list in the WordPool */
    KIND_UNSIGNED_FORM = 0x800,  /* the number is unsigned */
    KIND_WIDE_CHARS = 0x1000     /* characters of 2 or 4 bytes: 53, 54 */
};

/* Which fast path takes a kind's values (each still decided by the same
 * checkers as the full walk). */
enum {
    FAST_WALK = 0x01,         /* the frameless walk and the element plans enter it */
    FAST_NUMBER = 0x02,       /* a range is compared in place, without the checker */
    FAST_SINGLE = 0x04,       /* a single value is compared in place, without frames */
    FAST_SIZE = 0x08,         /* the length or count field is read in place */
    FAST_INLINE_CHARS = 0x10, /* the plans test the implied alphabet of inline characters */
    FAST_ENUM = 0x20          /* the plans test a run of consecutive ENUMERATED numbers */
};

/* One kind's row, 12 bytes.
 *   0 name  4 walkClass u8  5 family u8  6 partRule u8  7 sizeSource u8
 *   8 traits u16  10 fast u8  11 (unused) */
typedef struct KindInfo {
    const char* name;   /* the built-in display name */
    uint8_t walkClass;  /* WalkClass */
    uint8_t family;     /* SingleFamily */
    uint8_t partRule;   /* PartRule */
    uint8_t sizeSource; /* SizeSource */
    uint16_t traits;    /* KIND_* */
    uint8_t fast;       /* FAST_* */
    uint8_t unused;
} KindInfo;

VALCHEK_SIZE(KindInfo, 12);
VALCHEK_AT(KindInfo, name, 0);
VALCHEK_AT(KindInfo, walkClass, 4);
VALCHEK_AT(KindInfo, family, 5);
VALCHEK_AT(KindInfo, partRule, 6);
VALCHEK_AT(KindInfo, sizeSource, 7);
VALCHEK_AT(KindInfo, traits, 8);
VALCHEK_AT(KindInfo, fast, 10);

/* One row per kind 0 to 84, in kind order (kinds.cpp). */
extern const KindInfo kKindTable[KIND_COUNT];
/* The row of every code outside 0 to 84: tables from the compiler never
 * hold one, but a value of such a kind must be walked as a leaf with no
 * size and a frame must not point at garbage. */
extern const KindInfo kKindOutside;

#ifdef __cplusplus

inline const KindInfo* kindInfo(int32_t kind) {
    return (uint32_t)kind < KIND_COUNT ? &kKindTable[kind] : &kKindOutside;
}

inline uint32_t kindTraits(int32_t kind) { return kindInfo(kind)->traits; }
inline bool kindHas(int32_t kind, uint32_t traits) { return (kindTraits(kind) & traits) != 0; }
inline WalkClass walkClassOf(int32_t kind) { return (WalkClass)kindInfo(kind)->walkClass; }
inline SizeSource sizeSourceOf(int32_t kind) { return (SizeSource)kindInfo(kind)->sizeSource; }
inline bool kindFast(int32_t kind, uint32_t fast) { return (kindInfo(kind)->fast & fast) != 0; }

#endif

#endif
