/* What each representation kind is, in one table beside the kind codes:
 * its display name, how the walker walks it, how a single value compares
 * it whole and part by part, where its size comes from, what its layout
 * holds, which fast path takes it, how a table constraint compares its key
 * and which value range applies to it. Every check asks this table instead
 * of keeping its own list of codes. */
#ifndef VALCHEK_SCHEMA_KINDS_H
#define VALCHEK_SCHEMA_KINDS_H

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

/* Where a kind's data lies, for the storage rule (storage.h). */
enum StorageForm {
    STORAGE_FIXED,   /* a layout of fixed size: nothing to hold to the storage */
    STORAGE_INLINE,  /* after a length or count, in the value's own storage */
    STORAGE_POINTED, /* in a block behind the address at dataOffset */
    STORAGE_ENCODED  /* 63, 74: inline, or pointed when fixedSize is -1 */
};

/* The unit a kind's length or count counts, in bytes. */
enum StorageUnit {
    UNIT_BYTE,   /* one byte: octets, one-byte characters */
    UNIT_BIT,    /* bits: an eighth of a byte */
    UNIT_EXTENT, /* one element, `extent` bytes (none for elements of no storage) */
    UNIT_ARC,    /* one arc, `width` bytes and at least one */
    UNIT_WIDE2,  /* a 2-byte character */
    UNIT_WIDE4   /* a 4-byte character */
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
    KIND_WIDE_CHARS = 0x1000,    /* characters of 2 or 4 bytes: 53, 54 */
    KIND_TWO_LINKS = 0x2000      /* a list node holds two link words, next and previous,
                                    before its element: 47, 48 (one word otherwise) */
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

#define KIND_STORAGE(form, unit) (uint8_t)((form) | ((unit) << 4))

#ifdef __cplusplus

/* One row per kind 0 to 84, in kind order:
 *   display name, walk class, single-value family, part rule, size source,
 *   layout traits, fast paths, storage form and unit, key rule, range rule. */
constexpr KindInfo kKindTable[KIND_COUNT] = {
    /*  0 */ {"INTEGER", CLASS_LEAF, FAMILY_INTEGER, PART_NUMBER, SIZE_NONE, 0, FAST_WALK | FAST_NUMBER | FAST_SINGLE, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_NUMBER, RANGE_INTEGER},
    /*  1 */ {"BIT STRING", CLASS_LEAF, FAMILY_BITS, PART_FIXED, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /*  2 */ {"BIT STRING", CLASS_LEAF, FAMILY_BITS, PART_FIXED, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /*  3 */ {"BIT STRING", CLASS_LEAF, FAMILY_BITS, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH | KIND_DATA_POINTED, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_POINTED, UNIT_BIT), KEY_ANY, RANGE_NONE},
    /*  4 */ {"BIT STRING", CLASS_LEAF, FAMILY_BITS, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_INLINE, UNIT_BIT), KEY_ANY, RANGE_NONE},
    /*  5 */ {"NULL", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /*  6 */ {"ENUMERATED", CLASS_LEAF, FAMILY_INTEGER, PART_NUMBER, SIZE_NONE, KIND_ENUMERATION, FAST_WALK | FAST_SINGLE | FAST_ENUM, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /*  7 */ {"REAL", CLASS_LEAF, FAMILY_REAL, PART_REAL, SIZE_NONE, 0, FAST_WALK | FAST_SINGLE, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_REAL},
    /*  8 */ {"BOOLEAN", CLASS_LEAF, FAMILY_BOOLEAN, PART_BOOLEAN, SIZE_NONE, 0, FAST_WALK | FAST_SINGLE, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /*  9 */ {"ANY", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 10 */ {"ANY", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 11 */ {"SET", CLASS_COMPONENTS, FAMILY_COMPOUND, PART_NESTED, SIZE_NONE, KIND_BY_PARTS, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 12 */ {"SEQUENCE", CLASS_COMPONENTS, FAMILY_COMPOUND, PART_NESTED, SIZE_NONE, KIND_BY_PARTS, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 13 */ {"CHOICE", CLASS_ALTERNATIVE, FAMILY_COMPOUND, PART_NESTED, SIZE_NONE, KIND_BY_PARTS, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ALTERNATIVE, RANGE_NONE},
    /* 14 */ {"SET OF", CLASS_ARRAY, FAMILY_SET_OF, PART_SET_OF, SIZE_COUNT, KIND_COUNTED_FORM | KIND_SET_OF_FORM, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_INLINE, UNIT_EXTENT), KEY_ANY, RANGE_NONE},
    /* 15 */ {"SET OF", CLASS_LIST, FAMILY_SET_OF, PART_SET_OF, SIZE_ORDINAL, KIND_LIST_FORM | KIND_SET_OF_FORM, FAST_MAPPED, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 16 */ {"SET OF", CLASS_POINTED, FAMILY_SET_OF, PART_SET_OF, SIZE_COUNT, KIND_COUNTED_FORM | KIND_SET_OF_FORM, FAST_SIZE | FAST_MAPPED, KIND_STORAGE(STORAGE_POINTED, UNIT_EXTENT), KEY_ANY, RANGE_NONE},
    /* 17 */ {"SEQUENCE OF", CLASS_ARRAY, FAMILY_COMPOUND, PART_NESTED, SIZE_COUNT, KIND_COUNTED_FORM | KIND_BY_PARTS, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_INLINE, UNIT_EXTENT), KEY_ANY, RANGE_NONE},
    /* 18 */ {"SEQUENCE OF", CLASS_LIST, FAMILY_COMPOUND, PART_NESTED, SIZE_ORDINAL, KIND_LIST_FORM | KIND_BY_PARTS, FAST_MAPPED, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 19 */ {"SEQUENCE OF", CLASS_POINTED, FAMILY_COMPOUND, PART_NESTED, SIZE_COUNT, KIND_COUNTED_FORM | KIND_BY_PARTS, FAST_SIZE | FAST_MAPPED, KIND_STORAGE(STORAGE_POINTED, UNIT_EXTENT), KEY_ANY, RANGE_NONE},
    /* 20 */ {"OCTET STRING", CLASS_LEAF, FAMILY_OCTETS, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH | KIND_DATA_POINTED, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_POINTED, UNIT_BYTE), KEY_COUNTED, RANGE_NONE},
    /* 21 */ {"OCTET STRING", CLASS_LEAF, FAMILY_OCTETS, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_INLINE, UNIT_BYTE), KEY_COUNTED, RANGE_NONE},
    /* 22 */ {"Character String", CLASS_LEAF, FAMILY_CHARS, PART_FIXED, SIZE_NONE, KIND_CHARACTERS | KIND_NAMED_BY_TAG | KIND_TAG_REPERTOIRE, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_FIXED, RANGE_NONE},
    /* 23 */ {"Character String", CLASS_LEAF, FAMILY_CHARS, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH | KIND_CHARACTERS | KIND_NAMED_BY_TAG | KIND_TAG_REPERTOIRE, FAST_WALK | FAST_SIZE | FAST_INLINE_CHARS, KIND_STORAGE(STORAGE_INLINE, UNIT_BYTE), KEY_COUNTED, RANGE_NONE},
    /* 24 */ {"Character String", CLASS_LEAF, FAMILY_CHARS, PART_TEXT, SIZE_NUL, KIND_CHARACTERS | KIND_NAMED_BY_TAG | KIND_TAG_REPERTOIRE, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_TEXT, RANGE_NONE},
    /* 25 */ {"Character String", CLASS_LEAF, FAMILY_CHARS, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH | KIND_DATA_POINTED | KIND_CHARACTERS | KIND_NAMED_BY_TAG | KIND_TAG_REPERTOIRE, FAST_WALK | FAST_SIZE | FAST_POINTED_CHARS, KIND_STORAGE(STORAGE_POINTED, UNIT_BYTE), KEY_COUNTED, RANGE_NONE},
    /* 26 */ {"OBJECT IDENTIFIER", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_INLINE, UNIT_ARC), KEY_COUNTED, RANGE_NONE},
    /* 27 */ {"OBJECT IDENTIFIER", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ARC_LIST, RANGE_NONE},
    /* 28 */ {"OBJECT IDENTIFIER", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_POINTED, UNIT_ARC), KEY_COUNTED, RANGE_NONE},
    /* 29 */ {"UTCTime", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 30 */ {"GeneralizedTime", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 31 */ {"OCTET STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 32 */ {"OCTET STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 33 */ {"BIT STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 34 */ {"BIT STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 35 */ {"Character String", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_NAMED_BY_TAG | KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 36 */ {"Character String", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_NAMED_BY_TAG | KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 37 */ {"Character String", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_NAMED_BY_TAG | KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 38 */ {"OCTET STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 39 */ {"OCTET STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 40 */ {"BIT STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 41 */ {"BIT STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 42 */ {"Character String", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_NAMED_BY_TAG | KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 43 */ {"Character String", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_NAMED_BY_TAG | KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 44 */ {"Character String", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, KIND_NAMED_BY_TAG | KIND_UNCHECKED, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 45 */ {"ANY", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 46 */ {"ANY", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 47 */ {"SET OF", CLASS_LIST, FAMILY_SET_OF, PART_SET_OF, SIZE_ORDINAL, KIND_LIST_FORM | KIND_TWO_LINKS | KIND_SET_OF_FORM, FAST_MAPPED, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 48 */ {"SEQUENCE OF", CLASS_LIST, FAMILY_COMPOUND, PART_NESTED, SIZE_ORDINAL, KIND_LIST_FORM | KIND_TWO_LINKS | KIND_BY_PARTS, FAST_MAPPED, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 49 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 50 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 51 */ {"OpenType", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 52 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 53 */ {"BMPString", CLASS_LEAF, FAMILY_BMP, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH | KIND_DATA_POINTED | KIND_CHARACTERS | KIND_WIDE_CHARS, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_POINTED, UNIT_WIDE2), KEY_ANY, RANGE_NONE},
    /* 54 */ {"UniversalString", CLASS_LEAF, FAMILY_UNIVERSAL, PART_COUNTED, SIZE_LENGTH, KIND_HAS_LENGTH | KIND_DATA_POINTED | KIND_CHARACTERS | KIND_WIDE_CHARS, FAST_WALK | FAST_SIZE, KIND_STORAGE(STORAGE_POINTED, UNIT_WIDE4), KEY_ANY, RANGE_NONE},
    /* 55 */ {"INTEGER", CLASS_LEAF, FAMILY_INTEGER, PART_NUMBER, SIZE_NONE, KIND_UNSIGNED_FORM, FAST_WALK | FAST_NUMBER | FAST_SINGLE, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_NUMBER, RANGE_INTEGER},
    /* 56 */ {"EMBEDDED PDV", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 57 */ {"CHARACTER STRING", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 58 */ {"ENUMERATED", CLASS_LEAF, FAMILY_INTEGER, PART_NUMBER, SIZE_NONE, KIND_ENUMERATION | KIND_UNSIGNED_FORM, FAST_WALK | FAST_SINGLE | FAST_ENUM, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 59 */ {"REAL", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 60 */ {"REAL", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 61 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 62 */ {"INTEGER", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 63 */ {"OBJECT IDENTIFIER", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_ENCODED, UNIT_BYTE), KEY_COUNTED, RANGE_NONE},
    /* 64 */ {"OpenType", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 65 */ {"OpenType", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 66 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 67 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 68 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 69 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 70 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 71 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 72 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 73 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 74 */ {"RELATIVE-OID", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_ENCODED, UNIT_BYTE), KEY_COUNTED, RANGE_NONE},
    /* 75 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 76 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 77 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 78 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 79 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 80 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 81 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 82 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 83 */ {"not in use", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
    /* 84 */ {"*SKIPPED*", CLASS_LEAF, FAMILY_OTHER, PART_EQUAL, SIZE_NONE, 0, FAST_WALK, KIND_STORAGE(STORAGE_FIXED, UNIT_BYTE), KEY_ANY, RANGE_NONE},
};
static_assert(sizeof kKindTable / sizeof kKindTable[0] == KIND_COUNT, "one row per kind");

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
