// The valchek side of the benchmark: the tables of bench/record.asn1 made
// with the builders, the records laid out as a compiled host would hold
// them, and a lean host that runs checks through valchekTbl.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <vector>

#include <valchek.h>

#include "records.h"
#include "schema.h"

namespace bench {

// Record and Batch as the schema compiler would lay them out: every
// component inline (strings with a 2-byte length, the optional tag behind a
// presence bit, items as a counted array of 8), Batch a count and a pointer
// to the records.
struct RecordTables {
    kit::Schema schema;
    uint16_t record = 0;
    uint16_t batch = 0;
    uint16_t batchPdu = 0;
    int32_t offset[7] = {};     // of id, name, code, flag, level, tag, items
    uint32_t recordSize = 0;    // bytes of one Record
    uint32_t tagBit = 0;        // presence bit of tag
    uint32_t maskWidth = 0;     // bytes of the presence bitmask
};

void buildRecordTables(RecordTables* t);

// Writes `p` as a Record value at `at` (recordSize bytes, zeroed).
void writeRecord(const RecordTables& t, const PlainRecord& p, uint8_t* at);

// The records laid out one after the other, and a Batch value of the first
// `count` of them.
struct ValchekBatch {
    std::vector<uint8_t> records;
    uint8_t value[8] = {};  // count, then the address of the records
};

void buildValchekBatch(const RecordTables& t, const std::vector<PlainRecord>& plain,
                       ValchekBatch* out);
void setBatchCount(ValchekBatch* b, uint32_t count);

// A host that does only what a check of plain values needs: identity
// mapping, and a report that unwinds. No relation records, no codecs.
struct LeanHost {
    HostEnv env;  // first: the library sees only this
    HostOps ops;
    CheckFrame hostFrame;
    CheckPduValueFn entry;
    jmp_buf jump;
    int32_t code;   // code of the last report, 0 for none
    int64_t errInt; // errInt when it came
};

void initLeanHost(LeanHost* h);

// 0 when the value conforms, otherwise the reported code.
int32_t leanCheck(LeanHost* h, const SchemaTables* tables, int32_t pdu, void* value);

}  // namespace bench
