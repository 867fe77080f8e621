#include "names.h"

namespace {

struct TagName {
    uint32_t tag;
    const char* name;
};

// Sorted by tag: charStringName relies on the order.
const TagName kCharStringNames[] = {
    {7, "ObjectDescriptor"}, {12, "UTF8String"},     {18, "NumericString"},
    {19, "PrintableString"}, {20, "TeletexString"},  {21, "VideotexString"},
    {22, "IA5String"},       {23, "UTCTime"},        {24, "GeneralizedTime"},
    {25, "GraphicString"},   {26, "VisibleString"},  {27, "GeneralString"},
};
constexpr int kCharStringCount = sizeof kCharStringNames / sizeof kCharStringNames[0];
static_assert(kCharStringCount == 12, "twelve character-string names");

const char kInteger[] = "INTEGER";
const char kBitString[] = "BIT STRING";
const char kOctetString[] = "OCTET STRING";
const char kCharacterString[] = "Character String";
const char kSetOf[] = "SET OF";
const char kSequenceOf[] = "SEQUENCE OF";
const char kObjectIdentifier[] = "OBJECT IDENTIFIER";
const char kAny[] = "ANY";
const char kReal[] = "REAL";
const char kEnumerated[] = "ENUMERATED";
const char kOpenType[] = "OpenType";
const char kNotInUse[] = "not in use";

// One display name per representation kind, in kind order.
const char* const kKindNames[KIND_COUNT] = {
    /*  0 */ kInteger, kBitString, kBitString, kBitString, kBitString,
    /*  5 */ "NULL", kEnumerated, kReal, "BOOLEAN", kAny,
    /* 10 */ kAny, "SET", "SEQUENCE", "CHOICE", kSetOf,
    /* 15 */ kSetOf, kSetOf, kSequenceOf, kSequenceOf, kSequenceOf,
    /* 20 */ kOctetString, kOctetString, kCharacterString, kCharacterString, kCharacterString,
    /* 25 */ kCharacterString, kObjectIdentifier, kObjectIdentifier, kObjectIdentifier, "UTCTime",
    /* 30 */ "GeneralizedTime", kOctetString, kOctetString, kBitString, kBitString,
    /* 35 */ kCharacterString, kCharacterString, kCharacterString, kOctetString, kOctetString,
    /* 40 */ kBitString, kBitString, kCharacterString, kCharacterString, kCharacterString,
    /* 45 */ kAny, kAny, kSetOf, kSequenceOf, kNotInUse,
    /* 50 */ kNotInUse, kOpenType, kNotInUse, "BMPString", "UniversalString",
    /* 55 */ kInteger, "EMBEDDED PDV", "CHARACTER STRING", kEnumerated, kReal,
    /* 60 */ kReal, kNotInUse, kInteger, kObjectIdentifier, kOpenType,
    /* 65 */ kOpenType, kNotInUse, kNotInUse, kNotInUse, kNotInUse,
    /* 70 */ kNotInUse, kNotInUse, kNotInUse, kNotInUse, "RELATIVE-OID",
    /* 75 */ kNotInUse, kNotInUse, kNotInUse, kNotInUse, kNotInUse,
    /* 80 */ kNotInUse, kNotInUse, kNotInUse, kNotInUse, "*SKIPPED*",
};

bool isCharStringKind(int32_t kind) {
    return (kind >= KIND_CHARS_FIXED && kind <= KIND_CHARS_POINTED) || (kind >= 35 && kind <= 37) ||
           (kind >= 42 && kind <= 44);
}

}  // namespace

const char* charStringName(uint32_t tag) {
    const int last = kCharStringCount - 1;
    if (tag <= kCharStringNames[0].tag)
        return tag == kCharStringNames[0].tag ? kCharStringNames[0].name : nullptr;
    if (tag >= kCharStringNames[last].tag)
        return tag == kCharStringNames[last].tag ? kCharStringNames[last].name : nullptr;
    int lo = 0, hi = last;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (tag == kCharStringNames[mid].tag) return kCharStringNames[mid].name;
        if (tag < kCharStringNames[mid].tag)
            hi = mid;
        else
            lo = mid;
    }
    return nullptr;
}

const char* typeDisplayName(const TypeDesc* type) {
    int32_t kind = type->kind;
    if (isCharStringKind(kind)) {
        const char* name = charStringName((uint16_t)type->tagNumber);
        if (name) return name;
    }
    if ((kind == KIND_BMP_STRING || kind == KIND_UNIVERSAL_STRING) &&
        type->tagNumber == TAG_UTF8_STRING)
        return "UTF8String";
    // Kinds outside 0 to 84 have no name of their own; tables from the
    // compiler never hold them, but a frame must not point at garbage.
    if (kind < 0 || kind >= KIND_COUNT) return kNotInUse;
    return kKindNames[kind];
}

const char* frameTypeName(const TypeDesc* type) {
    if ((type->flags & TYPE_DISPLAY_NAME) || !type->name) return typeDisplayName(type);
    return type->name;
}
