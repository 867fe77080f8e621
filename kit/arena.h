// Memory with stable addresses for schema tables, constraint parameters and
// values: nothing it hands out ever moves or is freed before the arena.
#pragma once

#include <cstdint>
#include <valchek/abi.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // n zeroed bytes aligned to `align` (at most 8), in a block of exactly
    // n bytes (one for n = 0): nothing lies after it, so AddressSanitizer
    // sees a read one byte past a value. The allocator places every block
    // at a multiple of 8.
    uint8_t* alloc(size_t n, size_t align = 8) {
        chunks_.emplace_back(new uint8_t[n ? n : 1]());
        sizes_.push_back(n ? n : 1);
        uint8_t* p = chunks_.back().get();
        if (align > 8 || reinterpret_cast<uintptr_t>(p) % align != 0) std::abort();
        return p;
    }

    template <class T>
    T* make(const T& v) {
        T* p = reinterpret_cast<T*>(alloc(sizeof(T), alignof(T) < 4 ? 4 : alignof(T)));
        std::memcpy(static_cast<void*>(p), &v, sizeof(T));
        return p;
    }

    uint8_t* bytes(std::initializer_list<uint8_t> b) { return copy(b.begin(), b.size()); }

    uint8_t* copy(const void* data, size_t n) {
        uint8_t* p = alloc(n ? n : 1);
        if (n) std::memcpy(p, data, n);
        return p;
    }

    // A NUL-terminated copy.
    const char* str(const std::string& s) {
        return reinterpret_cast<const char*>(copy(s.c_str(), s.size() + 1));
    }

    // A number of `width` bytes (1, 2, 4 or 8), little-endian.
    uint8_t* number(int64_t v, uint32_t width) {
        uint8_t* p = alloc(width < 8 ? 8 : width);
        std::memcpy(p, &v, width <= 8 ? width : 8);
        return p;
    }

    // Two numbers of `width` bytes one after the other: the layout of range
    // bounds and size ranges.
    uint8_t* pair(int64_t lo, int64_t hi, uint32_t width) {
        uint8_t* p = alloc(2 * 8);
        std::memcpy(p, &lo, width);
        std::memcpy(p + width, &hi, width);
        return p;
    }

    // The blocks handed out, in order, with their sizes: what the tables
    // point at, for a writer that lays them out elsewhere (tables as C).
    size_t blockCount() const { return chunks_.size(); }
    const uint8_t* block(size_t i) const { return chunks_[i].get(); }
    size_t blockSize(size_t i) const { return sizes_[i]; }

private:
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<size_t> sizes_;
};

// Bytes of an address in tables and values on the target.
constexpr uint32_t kAddress = VALCHEK_ADDRESS_BYTES;

// A word holding an address, as the tables and values store it: as wide as
// an address on the target.
inline AddressWord addr(const void* p) { return reinterpret_cast<AddressWord>(p); }

}  // namespace kit
