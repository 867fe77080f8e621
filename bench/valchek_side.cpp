#include "valchek_side.h"

#include <cstring>

#include "host.h"

namespace bench {

void buildRecordTables(RecordTables* t) {
    kit::Schema& s = t->schema;

    uint16_t id = s.integer(4);
    s.constrain(id, {kit::range(s.bounds(0, 65535, 4))});

    uint16_t name = s.charString(KIND_CHARS_INLINE, TAG_IA5_STRING, 32, 2);
    s.constrain(name, {kit::size(s.list({kit::range(s.bounds(1, 32, 2))}))});

    uint16_t code = s.charString(KIND_CHARS_INLINE, TAG_PRINTABLE_STRING, 2, 2);
    s.constrain(code, {kit::size(s.list({kit::single(s.number(2, 2))}))});

    uint16_t flag = s.boolean();
    uint16_t level = s.enumerated({0, 1, 2}, 4);

    uint16_t tag = s.octets(KIND_OCTETS_INLINE, 4, 2);
    s.constrain(tag, {kit::size(s.list({kit::single(s.number(4, 2))}))});

    uint16_t item = s.integer(4);
    s.constrain(item, {kit::range(s.bounds(-100, 100, 4))});
    uint16_t items = s.sequenceOf(item, KIND_SEQ_OF_ARRAY, 8, 4);
    s.constrain(items, {kit::size(s.list({kit::range(s.bounds(0, 8, 4))}))});

    t->record = s.sequence({{"id", id},
                            {"name", name},
                            {"code", code},
                            {"flag", flag},
                            {"level", level},
                            {"tag", tag, FIELD_OPTIONAL},
                            {"items", items}});
    s.type(t->record).name = s.arena.str("Record");

    t->batch = s.sequenceOf(t->record, KIND_SEQ_OF_POINTED, 0, 4);
    s.constrain(t->batch, {kit::size(s.list({kit::range(s.bounds(1, 1000000, 4))}))});
    s.type(t->batch).name = s.arena.str("Batch");
    t->batchPdu = s.pdu(t->batch);

    for (uint32_t j = 0; j < 7; j++) t->offset[j] = s.offsetOf(t->record, j);
    t->recordSize = s.type(t->record).valueSize;
    t->tagBit = static_cast<uint32_t>(s.field(s.fieldIndex(t->record, 5)).presenceBit);
    t->maskWidth = s.type(t->record).width;
}

void writeRecord(const RecordTables& t, const PlainRecord& p, uint8_t* at) {
    kit::put<int32_t>(at + t.offset[0], p.id);
    kit::put<uint16_t>(at + t.offset[1], p.nameLength);
    std::memcpy(at + t.offset[1] + 2, p.name, p.nameLength);
    kit::put<uint16_t>(at + t.offset[2], 2);
    std::memcpy(at + t.offset[2] + 2, p.code, 2);
    at[t.offset[3]] = p.flag ? 0xFF : 0;
    kit::put<int32_t>(at + t.offset[4], p.level);
    if (p.hasTag) {
        kit::setPresenceBit(at, t.tagBit, t.maskWidth);
        kit::put<uint16_t>(at + t.offset[5], 4);
        std::memcpy(at + t.offset[5] + 2, p.tag, 4);
    }
    kit::put<int32_t>(at + t.offset[6], p.itemCount);
    for (int i = 0; i < p.itemCount; i++) kit::put<int32_t>(at + t.offset[6] + 4 + 4 * i, p.items[i]);
}

void buildValchekBatch(const RecordTables& t, const std::vector<PlainRecord>& plain,
                       ValchekBatch* out) {
    out->records.assign(plain.size() * t.recordSize, 0);
    for (size_t i = 0; i < plain.size(); i++)
        writeRecord(t, plain[i], out->records.data() + i * t.recordSize);
    kit::put<uint32_t>(out->value + 4, kit::addr(out->records.data()));
    setBatchCount(out, static_cast<uint32_t>(plain.size()));
}

void setBatchCount(ValchekBatch* b, uint32_t count) { kit::put<uint32_t>(b->value, count); }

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
