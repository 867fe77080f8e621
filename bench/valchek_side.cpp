#include "valchek_side.h"

#include <cstring>
#include <stdexcept>

#include "host.h"

namespace bench {

const char* layoutName(Layout layout) {
    switch (layout) {
    case LAYOUT_INLINE: return "inline";
    case LAYOUT_POINTERS: return "pointers";
    case LAYOUT_LISTS: return "lists";
    case LAYOUT_INDIRECT: return "indirect";
    case LAYOUT_HELD: return "held";
    default: return "?";
    }
}

void buildRecordTables(RecordTables* t, Layout layout) {
    kit::Schema& s = t->schema;
    t->layout = layout;
    const bool held = layout == LAYOUT_HELD;
    const bool pointers = layout == LAYOUT_POINTERS || held;
    // asn1c's strings hold a pointer and an int size: the pointers layout
    // gives its lengths 4 bytes too. Size bounds are read at the length's width.
    const uint16_t lw = pointers ? 4 : 2;

    uint16_t id = s.integer(4);
    s.constrain(id, {kit::range(s.bounds(0, 65535, 4))});

    uint16_t name = pointers ? s.charString(KIND_CHARS_POINTED, TAG_IA5_STRING, 32, 4)
                             : s.charString(KIND_CHARS_INLINE, TAG_IA5_STRING, 32, 2);
    s.constrain(name, {kit::size(s.list({kit::range(s.bounds(1, 32, lw))}))});

    uint16_t code = pointers ? s.charString(KIND_CHARS_POINTED, TAG_PRINTABLE_STRING, 2, 4)
                             : s.charString(KIND_CHARS_INLINE, TAG_PRINTABLE_STRING, 2, 2);
    s.constrain(code, {kit::size(s.list({kit::single(s.number(2, lw))}))});

    uint16_t flag = s.boolean();
    uint16_t level = s.enumerated({0, 1, 2}, 4);

    uint16_t tag = pointers ? s.octets(KIND_OCTETS_POINTED, 4, 4) : s.octets(KIND_OCTETS_INLINE, 4, 2);
    // Held by pointer, its presence is the pointer's (no presence bit).
    if (layout == LAYOUT_INDIRECT) s.type(tag).flags |= TYPE_INDIRECT;
    s.constrain(tag, {kit::size(s.list({kit::single(s.number(4, lw))}))});

    uint16_t item = s.integer(4);
    s.constrain(item, {kit::range(s.bounds(-100, 100, 4))});
    if (held) s.type(item).flags |= TYPE_INDIRECT;
    uint16_t items = pointers                 ? s.sequenceOf(item, KIND_SEQ_OF_POINTED, 0, 4)
                     : layout == LAYOUT_LISTS ? s.sequenceOf(item, KIND_SEQ_OF_LIST)
                                              : s.sequenceOf(item, KIND_SEQ_OF_ARRAY, 8, 4);
    // A list has no count field; its width is the one its size bounds have.
    if (layout == LAYOUT_LISTS) s.type(items).width = 4;
    s.constrain(items, {kit::size(s.list({kit::range(s.bounds(0, 8, 4))}))});

    t->record = s.sequence({{"id", id},
                            {"name", name},
                            {"code", code},
                            {"flag", flag},
                            {"level", level},
                            {"tag", tag, FIELD_OPTIONAL},
                            {"items", items}});
    s.type(t->record).name = s.arena.str("Record");
    if (held) s.type(t->record).flags |= TYPE_INDIRECT;

    t->batch = s.sequenceOf(t->record, layout == LAYOUT_LISTS ? KIND_SEQ_OF_LIST : KIND_SEQ_OF_POINTED,
                            0, 4);
    if (layout == LAYOUT_LISTS) s.type(t->batch).width = 4;
    s.constrain(t->batch, {kit::size(s.list({kit::range(s.bounds(1, 1000000, 4))}))});
    s.type(t->batch).name = s.arena.str("Batch");
    t->batchPdu = s.pdu(t->batch);

    for (uint32_t j = 0; j < 7; j++) t->offset[j] = s.offsetOf(t->record, j);
    t->recordSize = s.type(t->record).valueSize;
    t->tagBit = static_cast<uint32_t>(s.field(s.fieldIndex(t->record, 5)).presenceBit);
    t->maskWidth = s.type(t->record).width;
}

namespace {

uint32_t align4(uint32_t n) { return (n + 3) & ~3u; }

// Bytes of the blocks behind one record's addresses.
uint32_t blockBytes(const RecordTables& t, const PlainRecord& p) {
    switch (t.layout) {
    case LAYOUT_POINTERS:
        return align4(p.nameLength) + 4 + (p.hasTag ? 4 : 0) + 4u * p.itemCount;
    case LAYOUT_HELD:
        return align4(t.recordSize) + align4(p.nameLength) + 4 + (p.hasTag ? 4 : 0) + 8u * p.itemCount;
    case LAYOUT_LISTS:
        return align4(4 + t.recordSize) + 8u * p.itemCount;
    case LAYOUT_INDIRECT:
        return p.hasTag ? 8 : 0;
    default:
        return 0;
    }
}

// Blocks taken one after the other from the pool, as a decoder takes them.
struct Cursor {
    uint8_t* base;
    uint32_t used;
    uint32_t size;
    uint8_t* take(uint32_t n) {
        uint8_t* p = base + used;
        used += align4(n);
        if (used > size) throw std::logic_error("the pool is too small");
        return p;
    }
};

// Writes `p` as a Record value at `at` (recordSize bytes, zeroed), taking
// what lies behind its addresses from `pool`.
void writeRecord(const RecordTables& t, const PlainRecord& p, uint8_t* at, Cursor* pool) {
    kit::put<int32_t>(at + t.offset[0], p.id);
    at[t.offset[3]] = p.flag ? 0xFF : 0;
    kit::put<int32_t>(at + t.offset[4], p.level);
    switch (t.layout) {
    case LAYOUT_POINTERS:
    case LAYOUT_HELD: {
        kit::put<uint32_t>(at + t.offset[1], p.nameLength);
        uint8_t* name = pool->take(p.nameLength);
        std::memcpy(name, p.name, p.nameLength);
        kit::put<uint32_t>(at + t.offset[1] + 4, kit::addr(name));
        kit::put<uint32_t>(at + t.offset[2], 2);
        uint8_t* code = pool->take(2);
        std::memcpy(code, p.code, 2);
        kit::put<uint32_t>(at + t.offset[2] + 4, kit::addr(code));
        if (p.hasTag) {
            kit::setPresenceBit(at, t.tagBit, t.maskWidth);
            uint8_t* tag = pool->take(4);
            std::memcpy(tag, p.tag, 4);
            kit::put<uint32_t>(at + t.offset[5], 4);
            kit::put<uint32_t>(at + t.offset[5] + 4, kit::addr(tag));
        }
        kit::put<uint32_t>(at + t.offset[6], p.itemCount);
        if (p.itemCount) {
            uint8_t* items = pool->take(4u * p.itemCount);
            for (int i = 0; i < p.itemCount; i++) {
                uint8_t* number = items + 4 * i;
                if (t.layout == LAYOUT_HELD) {
                    number = pool->take(4);
                    kit::put<uint32_t>(items + 4 * i, kit::addr(number));
                }
                kit::put<int32_t>(number, p.items[i]);
            }
            kit::put<uint32_t>(at + t.offset[6] + 4, kit::addr(items));
        }
        return;
    }
    default:
        break;
    }
    kit::put<uint16_t>(at + t.offset[1], p.nameLength);
    std::memcpy(at + t.offset[1] + 2, p.name, p.nameLength);
    kit::put<uint16_t>(at + t.offset[2], 2);
    std::memcpy(at + t.offset[2] + 2, p.code, 2);
    if (p.hasTag) {
        uint8_t* tag = at + t.offset[5];
        if (t.layout == LAYOUT_INDIRECT) {
            tag = pool->take(6);
            kit::put<uint32_t>(at + t.offset[5], kit::addr(tag));
        } else {
            kit::setPresenceBit(at, t.tagBit, t.maskWidth);
        }
        kit::put<uint16_t>(tag, 4);
        std::memcpy(tag + 2, p.tag, 4);
    }
    if (t.layout == LAYOUT_LISTS) {
        uint8_t* previous = nullptr;
        for (int i = 0; i < p.itemCount; i++) {
            uint8_t* node = pool->take(8);
            kit::put<int32_t>(node + 4, p.items[i]);
            kit::put<uint32_t>(previous ? previous : at + t.offset[6], kit::addr(node));
            previous = node;
        }
        return;
    }
    kit::put<int32_t>(at + t.offset[6], p.itemCount);
    for (int i = 0; i < p.itemCount; i++) kit::put<int32_t>(at + t.offset[6] + 4 + 4 * i, p.items[i]);
}

}  // namespace

void buildValchekBatch(const RecordTables& t, const std::vector<PlainRecord>& plain,
                       ValchekBatch* out) {
    out->layout = t.layout;
    uint64_t bytes = 0;
    for (const PlainRecord& p : plain) bytes += blockBytes(t, p);
    if (bytes > 0x7FFFFFFF) throw std::length_error("too many records");
    out->pool.assign(static_cast<size_t>(bytes), 0);
    out->poolEnd.assign(plain.size(), 0);
    Cursor pool{out->pool.data(), 0, static_cast<uint32_t>(bytes)};
    if (t.layout == LAYOUT_LISTS) {
        out->records.clear();
        out->nodes.assign(plain.size(), 0);
        uint8_t* previous = nullptr;
        for (size_t i = 0; i < plain.size(); i++) {
            uint8_t* node = pool.take(4 + t.recordSize);
            out->nodes[i] = static_cast<uint32_t>(node - out->pool.data());
            if (previous) kit::put<uint32_t>(previous, kit::addr(node));
            writeRecord(t, plain[i], node + 4, &pool);
            out->poolEnd[i] = pool.used;
            previous = node;
        }
        kit::put<uint32_t>(out->value, kit::addr(out->pool.data()));
        out->count = static_cast<uint32_t>(plain.size());
        return;
    }
    const bool held = t.layout == LAYOUT_HELD;
    const uint32_t slot = held ? 4 : t.recordSize;
    out->records.assign(plain.size() * slot, 0);
    for (size_t i = 0; i < plain.size(); i++) {
        uint8_t* at = out->records.data() + i * slot;
        if (held) {
            // The Record's own block first, as a decoder allocates it.
            uint8_t* record = pool.take(t.recordSize);
            kit::put<uint32_t>(at, kit::addr(record));
            at = record;
        }
        writeRecord(t, plain[i], at, &pool);
        out->poolEnd[i] = pool.used;
    }
    kit::put<uint32_t>(out->value + 4, kit::addr(out->records.data()));
    setBatchCount(out, static_cast<uint32_t>(plain.size()));
}

void setBatchCount(ValchekBatch* b, uint32_t count) {
    if (count == 0 || count > b->poolEnd.size()) throw std::out_of_range("no such count of records");
    if (b->layout == LAYOUT_LISTS) {
        // The list ends at its count-th node: the old end is linked on again.
        uint8_t* pool = b->pool.data();
        if (b->count < b->nodes.size())
            kit::put<uint32_t>(pool + b->nodes[b->count - 1], kit::addr(pool + b->nodes[b->count]));
        kit::put<uint32_t>(pool + b->nodes[count - 1], 0);
    } else {
        kit::put<uint32_t>(b->value, count);
    }
    b->count = count;
}

uint32_t readEveryByte(const ValchekBatch& b, const RecordTables& t, uint32_t count) {
    uint32_t sum = 0;
    const uint32_t* w = reinterpret_cast<const uint32_t*>(b.records.data());
    size_t words = b.records.empty() ? 0 : size_t(count) * (b.layout == LAYOUT_HELD ? 4 : t.recordSize) / 4;
    for (size_t i = 0; i < words; i++) sum += w[i];
    w = reinterpret_cast<const uint32_t*>(b.pool.data());
    words = b.pool.empty() ? 0 : b.poolEnd[count - 1] / 4;
    for (size_t i = 0; i < words; i++) sum += w[i];
    return sum;
}

namespace {

LeanHost* leanOf(HostEnv* env) { return reinterpret_cast<LeanHost*>(env); }

void VALCHEK_STDCALL leanReport(HostEnv* env, int32_t code, void*) {
    LeanHost* h = leanOf(env);
    h->code = code;
    h->errInt = env->errInt;
    longjmp(h->jump, 1);
}

void* VALCHEK_STDCALL leanEnter(HostEnv*, void* value, uint32_t) { return value; }
void* VALCHEK_STDCALL leanRemap(HostEnv*, void*, void* target, uint32_t) { return target; }
void VALCHEK_STDCALL leanLeave(HostEnv*, void*) {}
uint32_t VALCHEK_STDCALL leanAllocate(HostEnv*, uint32_t) { return 0; }
void* VALCHEK_STDCALL leanLock(HostEnv*, uint32_t) { return nullptr; }
void VALCHEK_STDCALL leanUnlock(HostEnv*, uint32_t, int32_t) {}
void* VALCHEK_STDCALL leanStorageAddress(HostEnv*, void* data) { return data; }
int32_t VALCHEK_STDCALL leanStorageKind(HostEnv*, void*) { return 0; }
void VALCHEK_STDCALL leanMemoryFunctions(HostEnv*, AllocFn* a, FreeFn* f, void**) {
    if (a) *a = nullptr;
    if (f) *f = nullptr;
}

// Apart from the function: setjmp may not be used in an expression the
// compiler could keep values of across the jump.
int32_t guardedCheck(LeanHost* h, const SchemaTables* tables, int32_t pdu, void* value) {
    if (setjmp(h->jump) != 0) return h->code;
    h->entry(&h->env, pdu, value, tables);
    return 0;
}

}  // namespace

void initLeanHost(LeanHost* h) {
    std::memset(h, 0, sizeof *h);
    h->ops = HostOps{leanAllocate, leanLock, leanUnlock, leanEnter, leanRemap, leanLeave,
                     leanStorageAddress, leanStorageKind, leanMemoryFunctions};
    h->env.ops = &h->ops;
    h->env.reportError = leanReport;
    h->env.relationCounter = 1;
    h->hostFrame.frameKind = FRAME_ROOT;
    h->hostFrame.typeName = "host";
    h->entry = kit::loadCheckEntry();
}

int32_t leanCheck(LeanHost* h, const SchemaTables* tables, int32_t pdu, void* value) {
    h->code = 0;
    h->env.currentFrame = &h->hostFrame;
    h->env.tables = tables;
    return guardedCheck(h, tables, pdu, value);
}

}  // namespace bench
