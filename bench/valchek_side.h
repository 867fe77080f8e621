// The valchek side of the benchmark: the tables of bench/record.asn1 made
// with the builders, the records laid out as a compiled host would hold
// them (in one of five layouts), and a lean host that runs checks through
// valchekTbl.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <vector>

#include <valchek/valchek.h>

#include "records.h"
#include "schema.h"

namespace bench {

// How a host lays out the same Record and Batch values.
enum Layout {
    // Every component inline: strings with a 2-byte length, the optional tag
    // behind a presence bit, items a counted array of 8; Batch a count and
    // a pointer to the records.
    LAYOUT_INLINE,
    // As asn1c's structures hold them: name and code counted strings behind
    // an address (kind 25), tag an OCTET STRING behind an address (kind 20),
    // items a pointed array (kind 19); Batch a pointed array of Records.
    LAYOUT_POINTERS,
    // items and Batch linked lists (kind 18), the rest inline.
    LAYOUT_LISTS,
    // The inline layout but tag, an inline OCTET STRING, held through a
    // pointer of its own: its presence is the pointer's.
    LAYOUT_INDIRECT,
    // The pointers layout with every element behind a pointer of its own,
    // as asn1c's SEQUENCE OF holds them: Batch a pointed array of the
    // Records' addresses, items one of the numbers' addresses.
    LAYOUT_HELD,
    LAYOUT_COUNT
};

const char* layoutName(Layout layout);

struct RecordTables {
    kit::Schema schema;
    Layout layout = LAYOUT_INLINE;
    uint16_t record = 0;
    uint16_t batch = 0;
    uint16_t batchPdu = 0;
    int32_t offset[7] = {};     // of id, name, code, flag, level, tag, items
    uint32_t recordSize = 0;    // bytes of one Record
    uint32_t tagBit = 0;        // presence bit of tag (inline, pointers, lists)
    uint32_t maskWidth = 0;     // bytes of the presence bitmask
};

void buildRecordTables(RecordTables* t, Layout layout);

// The records of a Batch and what lies behind their addresses. `records`
// holds the Records one after the other (a pointed array), for the held
// layout their addresses, for the lists layout nothing; `pool` holds every block an address leads to (strings,
// arrays, list nodes, the tag), in the order a decoder would allocate them,
// record by record.
struct ValchekBatch {
    Layout layout = LAYOUT_INLINE;
    std::vector<uint8_t> records;
    std::vector<uint8_t> pool;
    std::vector<uint32_t> poolEnd;  // pool bytes the first i + 1 records take
    std::vector<uint32_t> nodes;    // lists layout: offset of each record's node in pool
    uint8_t value[8] = {};          // the Batch: count and address, or the first node
    uint32_t count = 0;             // records the Batch holds now
};

void buildValchekBatch(const RecordTables& t, const std::vector<PlainRecord>& plain,
                       ValchekBatch* out);
// Makes the Batch hold its first `count` records (for the lists layout, by
// ending the list at the count-th node).
void setBatchCount(ValchekBatch* b, uint32_t count);

// The byte-reading floor: reads every byte the Batch's first `count`
// records occupy, the records and every block behind their addresses, one
// word at a time; returns their sum.
uint32_t readEveryByte(const ValchekBatch& b, const RecordTables& t, uint32_t count);

// A host that does only what a check of plain values needs: identity
// mapping, and a report that unwinds. No relation records, no codecs, no log.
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
