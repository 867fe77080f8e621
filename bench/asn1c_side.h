// The asn1c side of the benchmark: the same records in the structures that
// asn1c generates for bench/record.asn1, checked by asn_check_constraints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records.h"

namespace bench {

struct Asn1cData;  // the generated structures and their storage

struct Asn1cBatch {
    std::unique_ptr<Asn1cData> data;
    Asn1cBatch();
    ~Asn1cBatch();
};

// Lays out `plain` the way asn1c's decoders leave a value: every record,
// string buffer, optional component and list element in its own block,
// allocated in the order a decoder would allocate them.
void buildAsn1cBatch(const std::vector<PlainRecord>& plain, Asn1cBatch* out);
void setAsn1cCount(Asn1cBatch* b, uint32_t count);

// 0 when the value conforms; on a violation -1, with asn1c's message.
int asn1cCheck(Asn1cBatch* b, std::string* message = nullptr);

// The record `index` in asn1c's form, to be spoilt for the rejection cases.
struct Asn1cRecordView {
    long* id;
    uint8_t* name;
    int* nameSize;
    uint8_t* code;
    long* level;
    long* item0;  // null when the record has no items
};
Asn1cRecordView asn1cRecord(Asn1cBatch* b, uint32_t index);

}  // namespace bench
