#include "value_datum.h"

#include "../host/report.h"
#include "../schema/access.h"

bool datumIsCounted(int32_t kind) {
    switch (kind) {
    case KIND_BITS_POINTED:
    case KIND_BITS_INLINE:
    case KIND_OCTETS_POINTED:
    case KIND_OCTETS_INLINE:
    case KIND_CHARS_INLINE:
    case KIND_CHARS_POINTED:
    case KIND_BMP_STRING:
    case KIND_UNIVERSAL_STRING:
        return true;
    default:
        return false;
    }
}

bool datumIsPointed(int32_t kind) {
    return kind == KIND_BITS_POINTED || kind == KIND_OCTETS_POINTED ||
           kind == KIND_CHARS_POINTED || kind == KIND_BMP_STRING ||
           kind == KIND_UNIVERSAL_STRING;
}

const uint8_t* datumRequire(HostEnv* env, const uint8_t* data, DatumSide side) {
    if (!data && side == DATUM_VALUE) {
        env->errArg = nullptr;
        env->errCode = ERR_NULL_VALUE;
        reportNullValue(env);
    }
    return data;
}

const uint8_t* datumOfSlot(HostEnv* env, const TypeDesc* type, const uint8_t* slot,
                           DatumSide side) {
    if (slot && (type->flags & TYPE_INDIRECT)) slot = readPointer(slot);
    return datumRequire(env, slot, side);
}

bool datumCounted(HostEnv* env, const TypeDesc* type, const uint8_t* data, DatumSide side,
                  Datum* out) {
    out->length = readUnsigned(data, type->width);
    const uint8_t* bytes = data + type->dataOffset;
    if (datumIsPointed(type->kind)) {
        bytes = readPointer(bytes);
        if (out->length != 0 && !datumRequire(env, bytes, side)) return false;
    }
    out->bytes = bytes;
    return true;
}

bool datumEqual(const uint8_t* a, const uint8_t* b, uint64_t units, uint32_t unitBytes) {
    if (units == 0) return true;
    if (units > UINT32_MAX / unitBytes) return false;
    return __builtin_memcmp(a, b, (uint32_t)units * unitBytes) == 0;
}

uint64_t datumTextLength(const uint8_t* text) {
    uint64_t n = 0;
    while (text[n]) n++;
    return n;
}
