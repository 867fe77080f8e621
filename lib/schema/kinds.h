// What each representation kind's layout has, in one place: the checks ask
// these questions of a kind instead of each keeping its own list of codes.
#ifndef VALCHEK_SCHEMA_KINDS_H
#define VALCHEK_SCHEMA_KINDS_H

#include "tables.h"

enum {
    KIND_HAS_LENGTH = 0x01,    // a length field of `width` bytes leads the value
    KIND_DATA_POINTED = 0x02,  // its data lies behind the address at dataOffset
    KIND_LIST_FORM = 0x04,     // SET OF / SEQUENCE OF as a linked list of nodes
    KIND_COUNTED_FORM = 0x08,  // SET OF / SEQUENCE OF with a count, inline or pointed
    KIND_SET_OF_FORM = 0x10,   // one of the SET OF forms
    KIND_BY_PARTS = 0x20       // a single value compares it part by part: SET, SEQUENCE,
                               // CHOICE and the SEQUENCE OF forms (SET OF is not compared)
};

// The traits of a kind; kinds not listed have none.
constexpr uint8_t kindTraits(int32_t kind) {
    switch (kind) {
    case KIND_BITS_POINTED:     return KIND_HAS_LENGTH | KIND_DATA_POINTED;
    case KIND_BITS_INLINE:      return KIND_HAS_LENGTH;
    case KIND_SET:              return KIND_BY_PARTS;
    case KIND_SEQUENCE:         return KIND_BY_PARTS;
    case KIND_CHOICE:           return KIND_BY_PARTS;
    case KIND_SET_OF_ARRAY:     return KIND_COUNTED_FORM | KIND_SET_OF_FORM;
    case KIND_SET_OF_LIST:      return KIND_LIST_FORM | KIND_SET_OF_FORM;
    case KIND_SET_OF_POINTED:   return KIND_COUNTED_FORM | KIND_SET_OF_FORM;
    case KIND_SEQ_OF_ARRAY:     return KIND_COUNTED_FORM | KIND_BY_PARTS;
    case KIND_SEQ_OF_LIST:      return KIND_LIST_FORM | KIND_BY_PARTS;
    case KIND_SEQ_OF_POINTED:   return KIND_COUNTED_FORM | KIND_BY_PARTS;
    case KIND_OCTETS_POINTED:   return KIND_HAS_LENGTH | KIND_DATA_POINTED;
    case KIND_OCTETS_INLINE:    return KIND_HAS_LENGTH;
    case KIND_CHARS_INLINE:     return KIND_HAS_LENGTH;
    case KIND_CHARS_POINTED:    return KIND_HAS_LENGTH | KIND_DATA_POINTED;
    case KIND_SET_OF_DLIST:     return KIND_LIST_FORM | KIND_SET_OF_FORM;
    case KIND_SEQ_OF_DLIST:     return KIND_LIST_FORM | KIND_BY_PARTS;
    case KIND_BMP_STRING:       return KIND_HAS_LENGTH | KIND_DATA_POINTED;
    case KIND_UNIVERSAL_STRING: return KIND_HAS_LENGTH | KIND_DATA_POINTED;
    default:                    return 0;
    }
}

constexpr bool kindHas(int32_t kind, uint8_t traits) { return (kindTraits(kind) & traits) != 0; }

#endif
