#include "access.h"

int64_t readSigned(const void* address, uint32_t width) {
    if (width <= 1) {
        int8_t v;
        __builtin_memcpy(&v, address, 1);
        return v;
    }
    if (width <= 3) {
        int16_t v;
        __builtin_memcpy(&v, address, 2);
        return v;
    }
    if (width <= 7) {
        int32_t v;
        __builtin_memcpy(&v, address, 4);
        return v;
    }
    int64_t v;
    __builtin_memcpy(&v, address, 8);
    return v;
}

uint64_t readUnsigned(const void* address, uint32_t width) {
    if (width <= 1) {
        uint8_t v;
        __builtin_memcpy(&v, address, 1);
        return v;
    }
    if (width <= 3) {
        uint16_t v;
        __builtin_memcpy(&v, address, 2);
        return v;
    }
    if (width <= 7) {
        uint32_t v;
        __builtin_memcpy(&v, address, 4);
        return v;
    }
    uint64_t v;
    __builtin_memcpy(&v, address, 8);
    return v;
}

double readReal(const void* address, uint32_t width) {
    if ((uint16_t)width == 4) {
        float v;
        __builtin_memcpy(&v, address, 4);
        return v;
    }
    double v;
    __builtin_memcpy(&v, address, 8);
    return v;
}

int testPresenceBit(const void* address, uint32_t bit, uint32_t width) {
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
