/* What each representation kind's layout is, read from kinds.def: where
 * its data lies, what its length or count counts, its layout traits, its
 * universal tag and what its place in a parent holds. A host that lays out
 * values, and every tool of the tree that does, asks these instead of
 * keeping lists of kind codes. */
#ifndef VALCHEK_KINDS_H
#define VALCHEK_KINDS_H

#include "abi.h"
#include "tables.h"

/* Where a kind's data lies (the storage rule holds every length or count
 * to the room this grants). */
enum StorageForm {
    STORAGE_FIXED,   /* a layout of fixed size: nothing to hold to the storage */
    STORAGE_INLINE,  /* after a length or count, in the value's own storage */
    STORAGE_POINTED, /* in a block behind the address at dataOffset */
    STORAGE_ENCODED  /* 63, 74: inline, or pointed when fixedSize is -1 */
};

/* The unit a kind's length or count counts. */
enum StorageUnit {
    UNIT_BYTE,   /* one byte: octets, one-byte characters */
    UNIT_BIT,    /* bits: an eighth of a byte */
    UNIT_EXTENT, /* one element, `extent` bytes (none for elements of no storage) */
    UNIT_ARC,    /* one arc, `width` bytes and at least one */
    UNIT_WIDE2,  /* a 2-byte character */
    UNIT_WIDE4   /* a 4-byte character */
};

/* What a value's place in its parent (a component, an element, a node's
 * element, an indirect type's target) holds. */
enum SlotForm {
    SLOT_VALUE,  /* the value itself, valueSize bytes (an address when TYPE_INDIRECT) */
    SLOT_ADDRESS /* the address of the value's first list node, null for none */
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
    KIND_CHARACTERS = 0x040,     /* the alphabet check reads its characters: 22 to 25, 53, 54 */
    KIND_NAMED_BY_TAG = 0x080,   /* displayed by its tag's string name where it has one */
    KIND_TAG_REPERTOIRE = 0x100, /* checked only for the tags whose repertoire is modelled */
    KIND_UNCHECKED = 0x200,      /* 31 to 44: values, and all inside them, are passed over */
    KIND_ENUMERATION = 0x400,    /* an ENUMERATED value list in the WordPool */
    KIND_UNSIGNED_FORM = 0x800,  /* the number is unsigned */
    KIND_WIDE_CHARS = 0x1000,    /* characters of 2 or 4 bytes: 53, 54 */
    KIND_TWO_LINKS = 0x2000      /* a list node holds two link words, next and previous,
                                    before its element: 47, 48 (one word otherwise) */
};

/* One kind's layout, 12 bytes.   0 name  4 traits u16  6 storage u8
 *   7 unit u8  8 tag u8  9 slot u8  10 (unused) */
typedef struct KindLayout {
    const char* name; /* the built-in display name */
    uint16_t traits;  /* KIND_* */
    uint8_t storage;  /* StorageForm */
    uint8_t unit;     /* StorageUnit */
    uint8_t tag;      /* universal tag; 0 when tagNumber decides, or none */
    uint8_t slot;     /* SlotForm */
    uint16_t unused;
} KindLayout;

/* The row of `kind`; codes outside 0 to 84 get a leaf row of no traits. */
VALCHEK_INLINE const KindLayout* kindLayout(int32_t kind) {
    static const KindLayout rows[KIND_COUNT + 1] = {
#define VALCHEK_KIND(code, id, name, storage, unit, traits, tag, slot, walk, family, part, size, \
                     fast, key, range)                                                       \
    {name, (uint16_t)(traits), storage, unit, tag, slot, 0},
#include "kinds.def"
#undef VALCHEK_KIND
        {"not in use", 0, STORAGE_FIXED, UNIT_BYTE, 0, SLOT_VALUE, 0}};
    return &rows[(uint32_t)kind < KIND_COUNT ? kind : KIND_COUNT];
}

/* SET OF or SEQUENCE OF as linked nodes (15, 18, 47, 48). */
VALCHEK_INLINE int kindIsList(int32_t kind) { return (kindLayout(kind)->traits & KIND_LIST_FORM) != 0; }

/* SET OF or SEQUENCE OF with a count: elements inline (14, 17) or behind an
 * address (16, 19). */
VALCHEK_INLINE int kindIsArray(int32_t kind) {
    const KindLayout* k = kindLayout(kind);
    return (k->traits & KIND_COUNTED_FORM) && k->storage == STORAGE_INLINE;
}
VALCHEK_INLINE int kindIsPointedArray(int32_t kind) {
    const KindLayout* k = kindLayout(kind);
    return (k->traits & KIND_COUNTED_FORM) && k->storage == STORAGE_POINTED;
}

/* The alphabet check reads the kind's characters (22 to 25, 53, 54). */
VALCHEK_INLINE int kindIsCharacters(int32_t kind) {
    return (kindLayout(kind)->traits & KIND_CHARACTERS) != 0;
}

/* Bytes of one character of a character kind: 2 or 4 for the wide kinds,
 * else 1. */
VALCHEK_INLINE uint32_t kindCharBytes(int32_t kind) {
    uint8_t unit = kindLayout(kind)->unit;
    return unit == UNIT_WIDE2 ? 2u : unit == UNIT_WIDE4 ? 4u : 1u;
}

/* Whether a value's place in its parent holds an address rather than the
 * value: the type is indirect, or a list (the address of its first node).
 * Kind 24 is no exception: its characters lie in the storage itself unless
 * TYPE_INDIRECT says they lie behind it. */
VALCHEK_INLINE int typeHeldByAddress(const TypeDesc* type) {
    return (type->flags & TYPE_INDIRECT) || kindLayout(type->kind)->slot == SLOT_ADDRESS;
}

/* Bytes a value of `type` takes in its parent's storage: an address when it
 * is held by address, else the value's own size. */
VALCHEK_INLINE uint32_t typeSlotSize(const TypeDesc* type) {
    return typeHeldByAddress(type) ? (uint32_t)VALCHEK_ADDRESS_BYTES : type->valueSize;
}

VALCHEK_SIZE(KindLayout, 12);
VALCHEK_AT(KindLayout, traits, 4);
VALCHEK_AT(KindLayout, storage, 6);
VALCHEK_AT(KindLayout, tag, 8);
VALCHEK_AT(KindLayout, slot, 9);
VALCHEK_SIZE64(KindLayout, 16);
VALCHEK_AT64(KindLayout, traits, 8);
VALCHEK_AT64(KindLayout, storage, 10);
VALCHEK_AT64(KindLayout, tag, 12);
VALCHEK_AT64(KindLayout, slot, 13);

#endif
