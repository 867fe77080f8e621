// The benchmark's data, before it is laid out for either checker: a run of
// records of the Record type of bench/record.asn1, made by a fixed
// pseudo-random sequence so that every run checks the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct PlainRecord {
    int32_t id;           // 0..65535
    uint8_t nameLength;   // 1..32 letters
    char name[32];
    char code[2];         // two PrintableString characters
    bool flag;
    int32_t level;        // 0 low, 1 mid, 2 high
    bool hasTag;          // about half the records
    uint8_t tag[4];
    uint8_t itemCount;    // 0..8
    int32_t items[8];     // -100..100
};

// `n` records, the same ones on every call and every machine.
std::vector<PlainRecord> makeRecords(size_t n);

}  // namespace bench
