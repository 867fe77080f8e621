/*
 * Copies plain records into asn1c's structures and runs asn1c's constraint checker on them.
 * buildAsn1cBatch must come first, since the other functions dereference the data it creates. It
 * leaves the list count at the full number of records; setAsn1cCount then changes how many the
 * next check reads, without copying anything.
 */
#include "asn1c_side.h"

#include <cstring>

#include <Batch.h>
#include <Record.h>

namespace bench {

// The pointers in batch and slots lead into storage owned here, so it is all released together and
// never through asn1c's own free functions.
struct Asn1cData {
    Batch_t batch;
    std::vector<Record_t*> slots;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;

    // The block is zeroed, so an absent tag or an empty item list stays null without being set. No
    // destructor of T runs.
    template <class T>
    T* allocate(size_t n = 1) {
        blocks.emplace_back(new uint8_t[sizeof(T) * n]());
        return reinterpret_cast<T*>(blocks.back().get());
    }
};

// Defined here because unique_ptr needs the complete Asn1cData to delete it.
Asn1cBatch::Asn1cBatch() = default;
Asn1cBatch::~Asn1cBatch() = default;

void buildAsn1cBatch(const std::vector<PlainRecord>& plain, Asn1cBatch* out) {
    out->data.reset(new Asn1cData());
    Asn1cData& d = *out->data;
    d.blocks.reserve(plain.size() * 16);
    d.slots.resize(plain.size());
    for (size_t i = 0; i < plain.size(); i++) {
        const PlainRecord& p = plain[i];
        Record_t* r = d.allocate<Record_t>();
        r->id = p.id;
        // The extra byte stays zero as a terminator, and gives an empty name a non-null buffer.
        r->name.buf = d.allocate<uint8_t>(p.nameLength + 1u);
        std::memcpy(r->name.buf, p.name, p.nameLength);
        r->name.size = p.nameLength;
        r->code.buf = d.allocate<uint8_t>(3);
        std::memcpy(r->code.buf, p.code, 2);
        r->code.size = 2;
        r->flag = p.flag ? 1 : 0;
        r->level = p.level;
        if (p.hasTag) {
            r->tag = d.allocate<OCTET_STRING_t>();
            r->tag->buf = d.allocate<uint8_t>(5);
            std::memcpy(r->tag->buf, p.tag, 4);
            r->tag->size = 4;
        }
        if (p.itemCount) {
            r->items.list.array = d.allocate<long*>(p.itemCount);
            for (int k = 0; k < p.itemCount; k++) {
                long* v = d.allocate<long>();
                *v = p.items[k];
                r->items.list.array[k] = v;
            }
        }
        r->items.list.count = r->items.list.size = p.itemCount;
        d.slots[i] = r;
    }
    std::memset(&d.batch, 0, sizeof d.batch);
    // The list borrows the slots' array, so slots must not be resized afterwards.
    d.batch.list.array = d.slots.data();
    d.batch.list.size = static_cast<int>(d.slots.size());
    setAsn1cCount(out, static_cast<uint32_t>(plain.size()));
}

// The count must not exceed the number of slots; nothing here checks it.
void setAsn1cCount(Asn1cBatch* b, uint32_t count) { b->data->batch.list.count = static_cast<int>(count); }

int asn1cCheck(Asn1cBatch* b, std::string* message) {
    char text[256];
    size_t length = sizeof text;
    int r = asn_check_constraints(&asn_DEF_Batch, &b->data->batch, text, &length);
    if (r != 0 && message) message->assign(text, strnlen(text, length));
    return r;
}

Asn1cRecordView asn1cRecord(Asn1cBatch* b, uint32_t index) {
    Record_t* r = b->data->slots[index];
    Asn1cRecordView v;
    v.id = &r->id;
    v.name = r->name.buf;
    v.nameSize = &r->name.size;
    v.code = r->code.buf;
    v.level = &r->level;
    v.item0 = r->items.list.count ? r->items.list.array[0] : nullptr;
    return v;
}

}  // namespace bench
