// Value access: numbers, reals and presence bits read from values by the
// width a TypeDesc gives. Leaf functions over memory; they report nothing and
// never fail. Integers are little-endian, the machine's order.
#ifndef VALCHEK_SCHEMA_ACCESS_H
#define VALCHEK_SCHEMA_ACCESS_H

#include <valchek/tables.h>

// Every component, element and bound of a check is read through these, so
// they are inline: a call per number would cost more than the reading.

// Reads 1 byte for widths 0 and 1, 2 bytes for 2 and 3, 4 bytes for 4 to 7
// and, into 64 bits, 8 bytes from 8 on; sign- or zero-extends. The 32-bit
// readers serve the fast paths, which compare 32-bit bounds: they give what
// the 64-bit ones give cast to 32 bits (the fields are little-endian),
// without the 64-bit read. Split in halves rather than tested width by
// width: four bytes, the commonest, then takes two comparisons, and is laid
// out as the path that falls through.
template <typename Number, typename Word, typename Half, typename Byte>
inline Number readNumber(const void* address, uint32_t width) {
    if (__builtin_expect(width >= 4, 1)) {
        if constexpr (sizeof(Number) == 8) {
            if (width >= 8) {
                Number v;
                __builtin_memcpy(&v, address, 8);
                return v;
            }
        }
        Word v;
        __builtin_memcpy(&v, address, 4);
        return v;
    }
    if (width >= 2) {
        Half v;
        __builtin_memcpy(&v, address, 2);
        return v;
    }
    Byte v;
    __builtin_memcpy(&v, address, 1);
    return v;
}

inline int64_t readSigned(const void* address, uint32_t width) {
    return readNumber<int64_t, int32_t, int16_t, int8_t>(address, width);
}

inline uint64_t readUnsigned(const void* address, uint32_t width) {
    return readNumber<uint64_t, uint32_t, uint16_t, uint8_t>(address, width);
}

inline int32_t readSigned32(const void* address, uint32_t width) {
    return readNumber<int32_t, int32_t, int16_t, int8_t>(address, width);
}

inline uint32_t readUnsigned32(const void* address, uint32_t width) {
    return readNumber<uint32_t, uint32_t, uint16_t, uint8_t>(address, width);
}

// A single-precision number when the width, taken as 16 bits, is 4; a double
// for any other width. The number is returned exactly.
inline double readReal(const void* address, uint32_t width) {
    if ((uint16_t)width == 4) {
        float v;
        __builtin_memcpy(&v, address, 4);
        return v;
    }
    double v;
    __builtin_memcpy(&v, address, 8);
    return v;
}

// 0 or 1: bit `bit` of a presence bitmask of `width` bytes, numbered from the
// most significant end (widths 1, 2 and 4 as one word, others as bytes).
inline int testPresenceBit(const void* address, uint32_t bit, uint32_t width) {
    // A bitmask of one word holds 8 x width bits; a bit number past it is in
    // no word, and shifting by it would be undefined.
    if ((width == 1 || width == 2 || width == 4) && bit >= 8 * width) return 0;
    switch (width) {
    case 1:
        return (*(const uint8_t*)address >> (7 - bit)) & 1;
    case 2: {
        uint16_t w;
        __builtin_memcpy(&w, address, 2);
        return (w >> (15 - bit)) & 1;
    }
    case 4: {
        uint32_t w;
        __builtin_memcpy(&w, address, 4);
        return (w >> (31 - bit)) & 1;
    }
    default:
        // Any other width is a byte array: bit 0 is the top bit of byte 0.
        return (((const uint8_t*)address)[bit / 8] >> (7 - bit % 8)) & 1;
    }
}

// The alternative a CHOICE value's selector (at `value`) names, 1 to extent, or 0 when it
// names none. The selector is read at its full width: 2^32 + 1 is no
// alternative, and neither is a negative one.
inline uint32_t choiceAlternative(const TypeDesc* type, const uint8_t* value) {
    int64_t selector = readSigned(value, type->width);
    return selector >= 1 && selector <= (int64_t)type->extent ? (uint32_t)selector : 0;
}

// The address stored at `address`, as wide as an address on the target.
static inline uint8_t* readPointer(const void* address) {
    uintptr_t word;
    __builtin_memcpy(&word, address, sizeof word);
    return (uint8_t*)word;
}

// A constraint or word-pool parameter taken as an address.
static inline const uint8_t* asAddress(AddressWord word) {
    return (const uint8_t*)(uintptr_t)word;
}

#endif
