// The fuzzer's input read as a stream of choices. Every read past the end
// gives 0, so any input, the empty one included, describes a case, and a
// mutation that shortens an input only changes the choices from there on.
// Lists of alternatives put the plain ones first: 0 picks them. Two reads
// never stand in one expression whose order C++ leaves open (arguments of
// one call, operands of |): the fuzzer's clang and the tests' gcc would
// build different cases from one input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() {
        uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    uint32_t u32() {
        uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }
    uint64_t u64() {
        uint64_t low = u32();
        return low | (static_cast<uint64_t>(u32()) << 32);
    }

    // 0 to n - 1 (0 when n is 0), from as few bytes as n needs.
    uint32_t below(uint32_t n) {
        if (n <= 1) return 0;
        uint32_t v = n <= 0x100 ? u8() : n <= 0x10000 ? u16() : u32();
        return v % n;
    }
    // True about once in n reads; false once the input is used up, so that
    // the rare choices are the ones an input has to ask for.
    bool oneIn(uint32_t n) { return n <= 1 || below(n) == n - 1; }
    bool flag() { return (u8() & 1) != 0; }

    template <class T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

    // Copies n bytes of the input (zeros past the end).
    void fill(void* to, size_t n) {
        uint8_t* p = static_cast<uint8_t*>(to);
        for (size_t i = 0; i < n; i++) p[i] = u8();
    }

    bool exhausted() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzz
