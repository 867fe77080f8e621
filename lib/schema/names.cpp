#include "names.h"

#include "kinds.h"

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

namespace {

// The name of a string kind whose tag may name it: the tag's string name,
// "UTF8String" for a wide string of tag 12, else the kind's own.
__attribute__((noinline)) const char* displayNameByTag(const TypeDesc* type, const KindInfo* info) {
    if (info->traits & KIND_NAMED_BY_TAG) {
        const char* name = charStringName((uint16_t)type->tagNumber);
        if (name) return name;
    } else if (type->tagNumber == TAG_UTF8_STRING) {
        return "UTF8String";
    }
    return info->name;
}

}  // namespace

// Its own call, so that frameTypeName's way to a type's reference name, the
// common one, needs none of the table's setup.
__attribute__((noinline)) const char* typeDisplayName(const TypeDesc* type) {
    // Every frame of an unnamed type asks: most kinds carry their name alone.
    const KindInfo* info = kindInfo(type->kind);
    if (info->traits & (KIND_NAMED_BY_TAG | KIND_WIDE_CHARS)) return displayNameByTag(type, info);
    return info->name;
}

const char* frameTypeName(const TypeDesc* type) {
    if ((type->flags & TYPE_DISPLAY_NAME) || !type->name) return typeDisplayName(type);
    return type->name;
}
