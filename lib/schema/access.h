// Value access: numbers, reals and presence bits read from values by the
// width a TypeDesc gives. Leaf functions over memory; they report nothing and
// never fail. Integers are little-endian, the machine's order.
#ifndef VALCHEK_SCHEMA_ACCESS_H
#define VALCHEK_SCHEMA_ACCESS_H

#include "tables.h"

// Reads 1 byte for widths 0 and 1, 2 bytes for 2 and 3, 4 bytes for 4 to 7
// and 8 bytes from 8 on; sign- or zero-extends to 64 bits.
int64_t readSigned(const void* address, uint32_t width);
uint64_t readUnsigned(const void* address, uint32_t width);

// A single-precision number when the width, taken as 16 bits, is 4; a double
// for any other width. The number is returned exactly.
double readReal(const void* address, uint32_t width);

// 0 or 1: bit `bit` of a presence bitmask of `width` bytes, numbered from the
// most significant end (widths 1, 2 and 4 as one word, others as bytes).
int testPresenceBit(const void* address, uint32_t bit, uint32_t width);

// The 32-bit address stored at `address`.
static inline uint8_t* readPointer(const void* address) {
    uint32_t word;
    __builtin_memcpy(&word, address, 4);
    return (uint8_t*)(uintptr_t)word;
}

// A constraint or word-pool parameter taken as an address.
static inline const uint8_t* asAddress(uint32_t word) {
    return (const uint8_t*)(uintptr_t)word;
}

#endif
