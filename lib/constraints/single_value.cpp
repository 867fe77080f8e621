#include "single_value.h"

#include <valchek/errors.h>
#include "../schema/access.h"
#include "../schema/kinds.h"
#include "../schema/storage.h"
#include "compound_value.h"
#include "value_datum.h"

namespace {

// One call, as the family comparers see it.
struct SingleCall {
    const SchemaTables* tables;
    const TypeDesc* type;   // the constrained type: the value's layout
    const TypeDesc* ref;    // the reference type: the single value's layout
    uint32_t entryIndex;
    uint8_t* value;         // the value's storage (its pointer, if indirect)
    const uint8_t* single;  // the entry's param: the single value, no indirect level
    const uint8_t* slot;    // a nested part: the enclosing single value's slot; null at the top
    CheckFrame* frame;
    HostEnv* env;
    bool sameFamily;        // the reference type is of the value's family
};

typedef bool (*FamilyComparer)(const SingleCall* c);

const uint8_t* valueData(const SingleCall* c) {
    return datumOfSlot(c->env, c->type, c->value, DATUM_VALUE);
}

// The single value when it can be compared with the value at all.
const uint8_t* singleData(const SingleCall* c) {
    if (!c->sameFamily) return nullptr;
    return datumRequire(c->env, c->single, DATUM_SINGLE);
}

// A SET OF value, or a constraint taken over from a type that is never
// checked: no comparison. After an exclusion link, an entry that conforms
// would make the list fail, so the verdict there is "violates".
bool fallbackVerdict(const SchemaTables* tables, uint32_t entryIndex) {
    return entryIndex == 0 || (int8_t)tables->constraints[entryIndex - 1].link <= LINK_UNION;
}

bool compareNothing(const SingleCall* c) {
    c->env->errCode = ERR_SINGLE_OTHER;
    return true;
}

bool compareSetOf(const SingleCall* c) {
    c->env->errCode = ERR_SINGLE_OTHER;
    return fallbackVerdict(c->tables, c->entryIndex);
}

// Signedness follows the value's kind; each side is read with its own width.
bool compareInteger(const SingleCall* c) {
    HostEnv* env = c->env;
    const uint8_t* v = valueData(c);
    bool isUnsigned = kindHas<KIND_UNSIGNED_FORM>(c->type->kind);
    env->errArg = &env->errInt;
    env->errCode = isUnsigned ? ERR_SINGLE_UNSIGNED : ERR_SINGLE_SIGNED;
    const uint8_t* s = singleData(c);
    if (isUnsigned) {
        uint64_t x = readUnsigned(v, c->type->width);
        env->errInt = (int64_t)x;
        return s && readUnsigned(s, c->ref->width) == x;
    }
    int64_t x = readSigned(v, c->type->width);
    env->errInt = x;
    return s && readSigned(s, c->ref->width) == x;
}

// Signed bytes: 1 and 255 are different BOOLEAN values.
bool compareBoolean(const SingleCall* c) {
    HostEnv* env = c->env;
    int8_t x = (int8_t)valueData(c)[0];
    env->errInt = x;
    env->errArg = &env->errInt;
    env->errCode = ERR_SINGLE_SIGNED;
    const uint8_t* s = singleData(c);
    return s && (int8_t)s[0] == x;
}

bool compareReal(const SingleCall* c) {
    HostEnv* env = c->env;
    const uint8_t* s = singleData(c);
    double x = readReal(valueData(c), c->type->width);
    // A single value held in another width is matched at single precision.
    if (s && c->ref->width != c->type->width) x = (double)(float)x;
    env->errReal = x;
    env->errArg = &env->errReal;
    env->errCode = ERR_SINGLE_REAL;
    if (!s) return false;
    double y = readReal(s, c->ref->width);
    return !(x < y) && !(x > y);  // unordered (a NaN) counts as equal
}

// The bits of one side: `length` bits from the most significant bit of
// bytes[0] on.
struct Bits {
    const uint8_t* bytes;
    uint64_t length;
};

// Locates a bit string of kind 1 to 4 at `data`; a kind-1 integer is spelled
// out most significant byte first into `buffer`. False only on the single
// value's side, for a null pointer with a non-zero length.
bool locateBits(HostEnv* env, const TypeDesc* type, const uint8_t* data, DatumSide side,
                uint8_t buffer[4], Bits* out) {
    if (kindHas<KIND_HAS_LENGTH>(type->kind)) {
        Datum d;
        if (!datumCounted(env, type, data, side, &d)) return false;
        out->bytes = d.bytes;
        out->length = d.length;
        return true;
    }
    out->bytes = data;
    // Bits beyond the storage do not exist on either side.
    out->length = storageFixedBits(type);
    uint32_t size = type->valueSize;
    // A kind-1 string wider than 4 bytes is no integer the reader takes:
    // its bytes are compared as they lie.
    if (type->kind == KIND_BITS_INT && size >= 1 && size <= 4) {
        uint64_t bits = readUnsigned(data, size);
        for (uint32_t i = 0; i < size; i++) buffer[i] = (uint8_t)(bits >> (8 * (size - 1 - i)));
        out->bytes = buffer;
    }
    return true;
}

bool compareBits(const SingleCall* c) {
    HostEnv* env = c->env;
    env->errCode = ERR_SINGLE_OTHER;
    uint8_t valueBuffer[4];
    uint8_t singleBuffer[4];
    Bits a, b;
    locateBits(env, c->type, valueData(c), DATUM_VALUE, valueBuffer, &a);
    const uint8_t* s = singleData(c);
    if (!s || !locateBits(env, c->ref, s, DATUM_SINGLE, singleBuffer, &b)) return false;
    if (a.length != b.length) return false;
    uint64_t whole = a.length / 8;
    uint32_t rest = (uint32_t)(a.length % 8);
    if (!datumEqual(a.bytes, b.bytes, whole, 1)) return false;
    // Only the leading bits of a partial last byte belong to the string.
    return rest == 0 || (a.bytes[whole] >> (8 - rest)) == (b.bytes[whole] >> (8 - rest));
}

// Octet strings and the wide character strings: the same kinds of length
// on both sides, then the data over that length.
bool compareCounted(const SingleCall* c, uint32_t unitBytes) {
    HostEnv* env = c->env;
    env->errCode = ERR_SINGLE_OTHER;
    Datum a, b;
    datumCounted(env, c->type, valueData(c), DATUM_VALUE, &a);
    a.bytes = datumValueChars(env, c->type, a.bytes, a.length != 0);
    const uint8_t* s = singleData(c);
    if (!s || !datumCounted(env, c->ref, s, DATUM_SINGLE, &b)) return false;
    return a.length == b.length && datumEqual(a.bytes, b.bytes, a.length, unitBytes);
}

bool compareOctets(const SingleCall* c) { return compareCounted(c, 1); }
bool compareBmp(const SingleCall* c) { return compareCounted(c, 2); }
bool compareUniversal(const SingleCall* c) { return compareCounted(c, 4); }

// The characters of a kind-22 to 25 string at `data`, each representation
// offering its own length: fixedSize (within the storage) for 22, the length
// field for 23 and 25, the zero byte for 24. The checked value's characters
// are read where the host says when its storage is host-managed, as the
// alphabet check reads them: a zero byte is looked for there, and the text
// shown in errText comes from there.
bool locateChars(HostEnv* env, const TypeDesc* type, const uint8_t* data, DatumSide side,
                 Datum* out) {
    bool terminated = kindSizedBy<SIZE_NUL>(type->kind);
    if (!kindHas<KIND_HAS_LENGTH>(type->kind)) {
        out->bytes = data;
        out->length = storageFixedChars(type);
    } else if (!datumCounted(env, type, data, side, out)) {
        return false;
    }
    if (side == DATUM_VALUE)
        out->bytes = datumValueChars(env, type, out->bytes, terminated || out->length != 0);
    if (terminated) out->length = datumTextLength(out->bytes);
    return true;
}

// errText: the first 20 characters, then "..." when there are more.
void showText(HostEnv* env, const Datum& text) {
    uint32_t shown = text.length > 20 ? 20 : (uint32_t)text.length;
    char* t = env->errText;
    for (uint32_t i = 0; i < shown; i++) *t++ = (char)text.bytes[i];
    if (text.length > 20) {
        *t++ = '.';
        *t++ = '.';
        *t++ = '.';
    }
    *t = 0;
}

// Unequal lengths differ without a look at the data, so that neither
// side is read past its own length, whatever representation each has.
bool compareChars(const SingleCall* c) {
    HostEnv* env = c->env;
    Datum a, b;
    locateChars(env, c->type, valueData(c), DATUM_VALUE, &a);
    showText(env, a);
    env->errArg = env->errText;
    env->errCode = ERR_SINGLE_TEXT;
    const uint8_t* s = singleData(c);
    if (!s || !locateChars(env, c->ref, s, DATUM_SINGLE, &b)) return false;
    return a.length == b.length && datumEqual(a.bytes, b.bytes, a.length, 1);
}

// Both sides are read in the value's layout, which a single value of
// another representation does not have: reading it so would run past it.
bool compareParts(const SingleCall* c) {
    if (c->ref->kind != c->type->kind) {
        c->env->errCode = ERR_SINGLE_OTHER;
        return false;
    }
    return compareCompound(c->tables, c->type, c->entryIndex, c->value, c->frame, c->slot);
}

// One row per family, in family order.
const FamilyComparer kCompare[] = {
    /* other     */ compareNothing,
    /* integer   */ compareInteger,
    /* boolean   */ compareBoolean,
    /* real      */ compareReal,
    /* bits      */ compareBits,
    /* octets    */ compareOctets,
    /* chars     */ compareChars,
    /* bmp       */ compareBmp,
    /* universal */ compareUniversal,
    /* compound  */ compareParts,
    /* set of    */ compareSetOf,
};
static_assert(sizeof kCompare / sizeof kCompare[0] == FAMILY_COUNT, "one comparer per family");

}  // namespace

bool checkSingleValuePart(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                          uint8_t* value, CheckFrame* frame, const uint8_t* slot) {
    HostEnv* env = frame->env;
    SingleCall c;
    c.tables = tables;
    c.type = type;
    c.ref = type;
    c.entryIndex = entryIndex;
    c.value = value;
    c.single = asAddress(tables->constraints[entryIndex].param);
    c.slot = slot;
    c.frame = frame;
    c.env = env;

    // A nested call compares a compound part: both sides in the part's layout.
    bool nested = slot != nullptr;
    if (!nested && env->curMode == MODE_TYPE_REF) {
        c.ref = &tables->types[env->curIndex];
        if (kindHas<KIND_UNCHECKED>(c.ref->kind)) return fallbackVerdict(tables, entryIndex);
    }
    SingleFamily family = familyOf(type->kind);
    c.sameFamily = familyOf(c.ref->kind) == family;
    bool equal = kCompare[family](&c);
    // Code 20 carries no argument, so the host gets none.
    if (!nested && family == FAMILY_COMPOUND) env->errArg = nullptr;
    return equal;
}

bool checkSingleValue(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                      uint8_t* value, CheckFrame* frame) {
    return checkSingleValuePart(tables, type, entryIndex, value, frame, nullptr);
}
