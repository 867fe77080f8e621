#include "value_datum.h"

#include "../host/report.h"
#include "../schema/access.h"
#include "../schema/kinds.h"
#include "alphabet.h"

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
    if (kindHas<KIND_DATA_POINTED>(type->kind)) {
        bytes = readPointer(bytes);
        if (out->length != 0 && !datumRequire(env, bytes, side)) return false;
    }
    out->bytes = bytes;
    return true;
}

const uint8_t* datumValueChars(HostEnv* env, const TypeDesc* type, const uint8_t* chars,
                               bool reads) {
    if (!(type->flags & TYPE_HOST_STORAGE) || !kindHas<KIND_CHARACTERS>(type->kind)) return chars;
    void* data = (void*)chars;
    if (env->ops->storageKind(env, data) != STORAGE_HOST_MANAGED) return chars;
    chars = (const uint8_t*)env->ops->storageAddress(env, data);
    return reads ? datumRequire(env, chars, DATUM_VALUE) : chars;
}

bool datumEqual(const uint8_t* a, const uint8_t* b, uint64_t units, uint32_t unitBytes) {
    // Units of no bytes (elements of extent 0) hold nothing to differ in.
    if (units == 0 || unitBytes == 0) return true;
    if (units > UINT32_MAX / unitBytes) return false;
    return __builtin_memcmp(a, b, (uint32_t)units * unitBytes) == 0;
}

uint64_t datumTextLength(const uint8_t* text) {
    uint64_t n = 0;
    while (text[n]) n++;
    return n;
}
