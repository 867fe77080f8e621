#include "generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bytes.h"
#include "harness.h"

namespace fuzz {
namespace {

constexpr int kMaxDepth = 5;          // nesting of types
constexpr size_t kMaxTypes = 160;     // types of one case, clones included
constexpr int kMaxListDepth = 3;      // nesting of constraint lists
constexpr uint32_t kLongList = 300;   // nodes of a long list

uint32_t alignUp(uint32_t n, uint32_t a) { return (n + a - 1) / a * a; }

bool isListKind(int32_t k) {
    return k == KIND_SET_OF_LIST || k == KIND_SEQ_OF_LIST || k == KIND_SET_OF_DLIST ||
           k == KIND_SEQ_OF_DLIST;
}
bool isArrayKind(int32_t k) { return k == KIND_SET_OF_ARRAY || k == KIND_SEQ_OF_ARRAY; }
bool isPointedKind(int32_t k) { return k == KIND_SET_OF_POINTED || k == KIND_SEQ_OF_POINTED; }
bool isElementsKind(int32_t k) { return isListKind(k) || isArrayKind(k) || isPointedKind(k); }
bool isComponentsKind(int32_t k) { return k == KIND_SET || k == KIND_SEQUENCE; }
bool isCompound(int32_t k) { return isComponentsKind(k) || k == KIND_CHOICE || isElementsKind(k); }
bool isNumberKind(int32_t k) {
    return k == KIND_INTEGER || k == KIND_UNSIGNED || k == KIND_ENUMERATED ||
           k == KIND_UNSIGNED_ENUMERATED;
}
bool hasLengthField(int32_t k) {
    switch (k) {
    case KIND_BITS_POINTED: case KIND_BITS_INLINE: case KIND_OCTETS_POINTED:
    case KIND_OCTETS_INLINE: case KIND_CHARS_INLINE: case KIND_CHARS_POINTED:
    case KIND_BMP_STRING: case KIND_UNIVERSAL_STRING:
        return true;
    default:
        return false;
    }
}
bool isCharKind(int32_t k) {
    return (k >= KIND_CHARS_FIXED && k <= KIND_CHARS_POINTED) || k == KIND_BMP_STRING ||
           k == KIND_UNIVERSAL_STRING;
}
uint32_t unitBytes(int32_t k) {
    return k == KIND_BMP_STRING ? 2 : k == KIND_UNIVERSAL_STRING ? 4 : 1;
}
// The bytes readSigned and readUnsigned take for a width.
uint32_t bytesRead(uint32_t width) { return width <= 1 ? 1 : width <= 3 ? 2 : width <= 7 ? 4 : 8; }
uint32_t alignOf(uint32_t size) { return size >= 4 ? 4 : size >= 2 ? 2 : 1; }

int64_t signedIn(uint64_t raw, uint32_t width) {
    switch (bytesRead(width)) {
    case 1: return static_cast<int8_t>(raw);
    case 2: return static_cast<int16_t>(raw);
    case 4: return static_cast<int32_t>(raw);
    default: return static_cast<int64_t>(raw);
    }
}
uint64_t unsignedIn(uint64_t raw, uint32_t width) {
    switch (bytesRead(width)) {
    case 1: return static_cast<uint8_t>(raw);
    case 2: return static_cast<uint16_t>(raw);
    case 4: return static_cast<uint32_t>(raw);
    default: return raw;
    }
}

// How many elements some reading of a count field may visit: the walker
// and the size check read it unsigned; other readings (signed, or taken as
// 32 bits) visit no more.
int64_t elementsRead(uint64_t raw, uint32_t width) {
    uint64_t u = unsignedIn(raw, width);
    if (u > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
    int64_t most = static_cast<int64_t>(u);
    int64_t s = signedIn(raw, width);
    if (s > most) most = s;
    int64_t u32 = static_cast<int32_t>(static_cast<uint32_t>(unsignedIn(raw, width)));
    if (u32 > most) most = u32;
    int64_t s32 = static_cast<int32_t>(static_cast<uint32_t>(s));
    if (s32 > most) most = s32;
    return most;
}

// The characters the implied alphabets and the tags stand for, used to
// make strings that pass as well as strings that fail.
const char kPrintable[] = " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const uint32_t kCharTags[] = {TAG_OBJECT_DESCRIPTOR, TAG_UTF8_STRING,  TAG_NUMERIC_STRING,
                              TAG_PRINTABLE_STRING,  TAG_TELETEX_STRING, TAG_VIDEOTEX_STRING,
                              TAG_IA5_STRING,        TAG_UTC_TIME,     TAG_GENERALIZED_TIME,
                              TAG_GRAPHIC_STRING,    TAG_VISIBLE_STRING, TAG_GENERAL_STRING,
                              TAG_IA5_STRING,        TAG_PRINTABLE_STRING, TAG_NUMERIC_STRING,
                              TAG_VISIBLE_STRING,    0,                30,
                              13,                    28};  // between and past the named tags

// Kinds whose values nothing reads (the never-checked 31 to 44 among
// them): their storage is filled with garbage. With the kinds the generator
// lays out, every code from 0 to 84.
const int32_t kOpaqueKinds[] = {5,  9,  10, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                                42, 43, 44, 45, 46, 49, 50, 52, 56, 57, 59, 60, 61, 62, 64, 65,
                                66, 67, 68, 69, 70, 71, 72, 73, 75, 76, 77, 78, 79, 80, 81, 82,
                                83, 84};

// --- user constraint functions handed out with the tables ------------------

int32_t VALCHEK_STDCALL userAccept(HostEnv*, void*, void**) { return 0; }
int32_t VALCHEK_STDCALL userReject(HostEnv*, void*, void**) { return 1; }
int32_t VALCHEK_STDCALL userMinusOne(HostEnv*, void*, void**) { return -1; }
int32_t VALCHEK_STDCALL userLowest(HostEnv*, void*, void**) { return INT32_MIN; }
int32_t VALCHEK_STDCALL userProbe(HostEnv* env, void* value, void** baseCopy) {
    probeCheckState(env, value, baseCopy);
    return 0;
}
int32_t VALCHEK_STDCALL userProbeReject(HostEnv* env, void* value, void** baseCopy) {
    probeCheckState(env, value, baseCopy);
    return 7;
}
const UserConstraintFn kUserFunctions[] = {userAccept, userReject,      userMinusOne,
                                           userLowest, userProbe,       userProbeReject,
                                           userProbe,  userAccept};

// What the generator knows of a type beyond its TypeDesc.
struct TypeInfo {
    uint16_t origin = 0;          // the type whose lexicon a clone shares
    bool relationOnly = false;    // carries a relation constraint: lives in one owner
    uint32_t capacity = 0;        // inline forms: units of room; arrays: elements
};

// A SET OF / SEQUENCE OF, SEQUENCE, CHOICE or leaf value is built in one of
// two modes: the value under check (nulls where something reports them,
// garbage where nothing may read) or a complete value (single values,
// DEFAULT values, object keys: everything a comparison may follow).
enum Mode { MODE_VALUE, MODE_COMPLETE };

struct ListContext {
    int depth = 0;
    bool typeLevel = false;  // the type's own list, reached from firstConstraint
    bool refTarget = false;  // the list of a type a kind-2 entry refers to
    int valueType = -1;      // the type of the values checked, when not the list's own
};

struct ObjectSetBuild {
    std::vector<const void*> objects;  // record addresses, null allowed
    bool extensible = false;
};

class Generator {
public:
    Generator(Bytes& in, Case& c, const GenerateOptions& opt)
        : in_(in), c_(c), s_(c.schema), opt_(opt) {}

    void run();

private:
    Bytes& in_;
    Case& c_;
    kit::Schema& s_;
    GenerateOptions opt_;
    std::vector<TypeInfo> info_;
    std::vector<std::vector<int64_t>> numbers_;          // by origin
    std::vector<std::vector<double>> reals_;             // by origin
    std::vector<std::vector<std::vector<uint8_t>>> blobs_;  // data of complete values
    std::vector<ObjectSetBuild> sets_;
    int markerPlain_ = -1, markerPointer_ = -1;
    size_t bytes_ = 0;  // value memory laid out so far
    bool overBudget() const { return bytes_ > (2u << 20); }
    uint32_t names_ = 0;

    // --- memory -------------------------------------------------------------
    uint8_t* block(size_t n) {
        size_t size = n ? n : 1;
        bytes_ += size;
        c_.memory.emplace_back(new uint8_t[size]());
        uint8_t* p = c_.memory.back().get();
        c_.blocks.push_back(Block{p, size});
        return p;
    }
    // A constraint parameter: padded, since some readings under a
    // referenced type take the referenced type's width.
    uint8_t* paramBlock(size_t n) { return block(n + 16); }
    void garbage(uint8_t* p, size_t n) { in_.fill(p, n); }

    // --- types ---------------------------------------------------------------
    uint16_t add(const TypeDesc& t, uint16_t origin = 0xFFFF) {
        uint16_t index = s_.add(t);
        noteType(index, origin);
        return index;
    }
    void noteType(uint16_t index, uint16_t origin = 0xFFFF) {
        if (info_.size() <= index) info_.resize(index + 1);
        info_[index].origin = origin == 0xFFFF ? index : origin;
        size_t need = static_cast<size_t>(index) + 1;
        if (numbers_.size() < need) numbers_.resize(need);
        if (reals_.size() < need) reals_.resize(need);
        if (blobs_.size() < need) blobs_.resize(need);
    }
    TypeDesc desc(uint16_t t) { return s_.type(t); }
    uint16_t origin(uint16_t t) { return info_[t].origin; }
    bool roomForTypes() const { return s_.typeCount() + 8 < kMaxTypes; }
    const char* maybeName(const char* prefix) {
        if (in_.oneIn(3)) return nullptr;
        return s_.arena.str(std::string(prefix) + std::to_string(++names_));
    }
    std::string componentName() {
        if (in_.oneIn(4)) return "";
        return "c" + std::to_string(++names_);
    }
    uint32_t slotSize(uint16_t t) {
        TypeDesc d = desc(t);
        if ((d.flags & TYPE_INDIRECT) || isListKind(d.kind)) return 4;
        return d.valueSize;
    }
    void commonFlags(TypeDesc& t, bool leaf);
    uint16_t genType(int depth);
    uint16_t leafType(int32_t kind);
    uint16_t keyType(int depth);
    uint16_t sequenceType(int depth, int32_t kind);
    uint16_t choiceType(int depth);
    uint16_t elementsType(int depth, int32_t kind, int element = -1);
    uint16_t relationOwner(int depth);
    uint16_t cloneType(uint16_t t);
    uint16_t marker(bool pointer);
    void maybeConstrain(uint16_t t);

    // --- constraints ---------------------------------------------------------
    uint16_t genList(uint16_t t, ListContext ctx);
    kit::Entry genEntry(uint16_t t, ListContext ctx);
    kit::Entry entryOfKind(uint16_t t, ListContext ctx, uint8_t kind);
    uint8_t pickLink();
    uint32_t singleParam(uint16_t t);
    uint32_t rangeParam(uint16_t t);
    uint32_t alphabetParam(uint16_t t);
    uint32_t sizeListParam(uint16_t t, ListContext ctx);
    uint32_t rulesParam(uint16_t t, bool full, ListContext ctx);
    uint32_t tableParam(uint16_t t);
    uint16_t addObjectSet();

    // --- values --------------------------------------------------------------
    void fillSlot(uint16_t t, uint8_t* slot, Mode mode);
    void fillData(uint16_t t, uint8_t* data, Mode mode);
    uint8_t* newData(uint16_t t, Mode mode, size_t pad = 0);
    void fillLeaf(uint16_t t, uint8_t* data, Mode mode);
    void fillComponents(uint16_t t, uint8_t* data, Mode mode);
    void fillChoice(uint16_t t, uint8_t* data, Mode mode);
    void fillElements(uint16_t t, uint8_t* data, Mode mode);
    void* makeList(uint16_t t, uint32_t count, Mode mode);
    int64_t number(uint16_t t);
    double real(uint16_t t);
    uint64_t lengthField(uint32_t width, uint32_t capacity);
    uint64_t countField(uint32_t width, uint32_t capacity);
    void chars(uint8_t* p, size_t n, uint32_t tag, uint32_t unit, bool noNul);
    uint8_t tagChar(uint32_t tag);
    bool nullReported(uint16_t t);
    uint32_t keysExtent(const std::vector<uint16_t>& keys, size_t from);
    void writeObjectKeys(const std::vector<uint16_t>& keys, uint8_t* record, int32_t firstOffset);
    void hostSetup();
    void census();
};

// --- types ---------------------------------------------------------------------

void Generator::commonFlags(TypeDesc& t, bool leaf) {
    if (in_.oneIn(4)) t.flags |= TYPE_EXTENSIBLE;
    if (in_.oneIn(4)) t.flags |= TYPE_DISPLAY_NAME;
    if (in_.oneIn(8)) t.flags |= static_cast<uint8_t>(in_.u8() & 0x98);  // bits never read
    if (in_.oneIn(4)) t.flags2 |= TYPE2_NO_ALPHABET;
    if (in_.oneIn(8)) t.flags2 |= static_cast<uint8_t>(in_.u8() & 0xBC);  // bits never read
    // A relation owner without relations opens and closes an empty context.
    if (in_.oneIn(16)) t.flags2 |= TYPE2_RELATION_OWNER;
    if (in_.oneIn(8)) t.compilerWord4 = in_.u32();
    if (in_.oneIn(8)) t.compilerHalf38 = in_.u16();
    t.name = maybeName(leaf ? "L" : "T");
}

uint16_t Generator::genType(int depth) {
    if (!roomForTypes() || depth >= kMaxDepth) return leafType(-1);
    uint32_t pick = in_.below(100);
    if (pick < 50) return leafType(-1);
    if (pick < 64) return sequenceType(depth, in_.oneIn(3) ? KIND_SET : KIND_SEQUENCE);
    if (pick < 74) return choiceType(depth);
    if (pick < 90) {
        const int32_t kinds[] = {14, 15, 16, 17, 18, 19, 47, 48};
        return elementsType(depth, in_.pick(kinds));
    }
    if (pick < 96) return relationOwner(depth);
    // Types shared between places in the value: a DAG, as compiled schemas are.
    if (s_.typeCount() > 0) {
        uint16_t t = static_cast<uint16_t>(in_.below(static_cast<uint32_t>(s_.typeCount())));
        if (!info_[t].relationOnly && desc(t).kind != KIND_SKIPPED) return t;
    }
    return leafType(-1);
}

uint16_t Generator::marker(bool pointer) {
    int& m = pointer ? markerPointer_ : markerPlain_;
    if (m < 0) {
        TypeDesc t{};
        t.kind = KIND_SKIPPED;
        t.valueSize = 4;
        t.flags = pointer ? TYPE_INDIRECT : 0;
        m = add(t);
    }
    return static_cast<uint16_t>(m);
}

uint16_t Generator::leafType(int32_t kind) {
    if (kind < 0) {
        const int32_t kinds[] = {0,  0,  55, 55, 6,  58, 7,  7,  8,  1,  2,  3,  4,  20, 21, 20,
                                 21, 22, 23, 24, 25, 22, 23, 24, 25, 53, 54, 26, 27, 28, 63, 74,
                                 51, 51, 5,  13 /* opaque below */, 13, 13};
        kind = in_.pick(kinds);
        if (kind == 13) kind = in_.pick(kOpaqueKinds);
    }
    TypeDesc t{};
    t.kind = kind;
    t.tagNumber = in_.oneIn(4) ? in_.u32() : in_.below(31);
    const uint16_t widths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 1, 2, 4, 4, 8};
    const uint16_t countWidths[] = {1, 2, 4, 8, 1, 2, 4};
    uint32_t capacity = 0;
    switch (kind) {
    case KIND_INTEGER:
    case KIND_UNSIGNED:
        t.width = in_.pick(widths);
        t.valueSize = bytesRead(t.width);
        break;
    case KIND_ENUMERATED:
    case KIND_UNSIGNED_ENUMERATED: {
        std::vector<int32_t> values(in_.below(6));
        for (int32_t& v : values) v = in_.oneIn(3) ? static_cast<int32_t>(in_.u32()) : in_.below(8) - 2;
        uint16_t index = s_.enumerated(values, in_.pick(widths), kind);
        noteType(index);
        TypeDesc e = desc(index);
        e.tagNumber = 10;
        if (in_.oneIn(6)) e.flags |= TYPE_INDIRECT;
        commonFlags(e, true);
        s_.type(index) = e;
        for (int32_t v : values) numbers_[index].push_back(v);
        maybeConstrain(index);
        return index;
    }
    case KIND_REAL: {
        const uint16_t realWidths[] = {4, 8, 4, 8, 0, 2, 16};
        t.width = in_.pick(realWidths);
        t.valueSize = t.width == 4 ? 4 : 8;
        break;
    }
    case KIND_BOOLEAN:
        t.width = in_.oneIn(4) ? 0 : 1;
        t.valueSize = 1;
        break;
    case KIND_BITS_INT: {
        const uint32_t sizes[] = {1, 2, 4};
        t.valueSize = in_.pick(sizes);
        t.fixedSize = static_cast<int32_t>(in_.below(8 * t.valueSize + 1));
        break;
    }
    case KIND_BITS_ARRAY:
        t.valueSize = 1 + in_.below(12);
        t.fixedSize = static_cast<int32_t>(in_.below(8 * t.valueSize + 1));
        break;
    case KIND_BITS_POINTED:
    case KIND_OCTETS_POINTED:
    case KIND_CHARS_POINTED:
    case KIND_BMP_STRING:
    case KIND_UNIVERSAL_STRING:
        t.width = in_.pick(countWidths);
        t.dataOffset = static_cast<uint16_t>(alignUp(bytesRead(t.width), 4) + 4 * in_.below(2));
        t.valueSize = t.dataOffset + 4u;
        if (kind == KIND_BMP_STRING || kind == KIND_UNIVERSAL_STRING) {
            // words[firstMember + 2] holds the address of the base code point.
            const uint32_t bases[] = {0, 0, 0x100, 0x3000, 0xFFFF, 0x10000, 0xFFFFFF80u, 0xFFFFFFFFu};
            uint8_t* base = paramBlock(4);
            uint32_t b = in_.oneIn(4) ? in_.u32() : in_.pick(bases);
            kit::put<uint32_t>(base, b);
            t.firstMember = s_.word(in_.u32());
            s_.word(in_.u32());
            s_.word(kit::addr(base));
        }
        break;
    case KIND_BITS_INLINE:
    case KIND_OCTETS_INLINE:
    case KIND_CHARS_INLINE: {
        t.width = in_.pick(countWidths);
        t.dataOffset = static_cast<uint16_t>(bytesRead(t.width) + in_.below(2));
        const uint32_t caps[] = {0, 1, 3, 8, 16, 40, 64, 255};
        capacity = in_.pick(caps);
        if (t.width >= 2 && in_.oneIn(24)) capacity = 0xFFFF;
        uint32_t bytes = kind == KIND_BITS_INLINE ? (capacity + 7) / 8 : capacity;
        t.valueSize = t.dataOffset + bytes;
        break;
    }
    case KIND_CHARS_FIXED:
        t.fixedSize = static_cast<int32_t>(in_.oneIn(8) ? 20 + in_.below(10) : in_.below(12));
        t.valueSize = static_cast<uint32_t>(t.fixedSize) + in_.below(3);
        break;
    case KIND_CHARS_NUL:
        t.flags |= TYPE_INDIRECT;
        t.valueSize = 1 + in_.below(16);
        break;
    case KIND_OID_INLINE: {
        const uint16_t arcWidths[] = {1, 2, 4, 4, 8};
        t.width = in_.pick(arcWidths);
        t.dataOffset = static_cast<uint16_t>(alignUp(bytesRead(t.width), 4));
        capacity = in_.below(7);
        t.valueSize = t.dataOffset + capacity * t.width;
        break;
    }
    case KIND_OID_LIST: {
        const uint16_t arcWidths[] = {1, 2, 4, 4, 8};
        t.width = in_.pick(arcWidths);
        t.valueSize = 4;
        break;
    }
    case KIND_OID_POINTED: {
        const uint16_t arcWidths[] = {1, 2, 4, 4, 8};
        t.width = in_.pick(arcWidths);
        t.dataOffset = static_cast<uint16_t>(alignUp(bytesRead(t.width), 4));
        t.valueSize = t.dataOffset + 4u;
        break;
    }
    case KIND_OID_ENCODED:
    case KIND_RELATIVE_OID:
        t.width = in_.pick(countWidths);
        t.dataOffset = static_cast<uint16_t>(alignUp(bytesRead(t.width), 4));
        if (in_.flag()) {
            t.fixedSize = -1;
            t.valueSize = t.dataOffset + 4u;
        } else {
            capacity = in_.below(24);
            t.fixedSize = static_cast<int32_t>(capacity);
            t.valueSize = t.dataOffset + capacity;
        }
        break;
    case KIND_OPEN_TYPE:
        t.valueSize = 16;
        if (in_.oneIn(3)) t.flags |= TYPE_HOST_STORAGE;
        break;
    default:  // nothing reads these
        t.width = in_.pick(widths);
        t.valueSize = in_.oneIn(8) ? 0 : 1 + in_.below(16);
        break;
    }
    if (isCharKind(kind)) {
        t.tagNumber = in_.pick(kCharTags);
        if (in_.oneIn(5)) t.flags |= TYPE_HOST_STORAGE;
    }
    if (kind != KIND_CHARS_NUL && in_.oneIn(6)) t.flags |= TYPE_INDIRECT;
    commonFlags(t, true);
    uint16_t index = add(t);
    info_[index].capacity = capacity;
    maybeConstrain(index);
    return index;
}

// A type that matchKeyValue compares by its representation: object keys and
// the references of relations.
uint16_t Generator::keyType(int depth) {
    if (depth < kMaxDepth && roomForTypes() && in_.oneIn(6)) {
        // A CHOICE key: same alternative, then the alternative compared.
        uint32_t n = 1 + in_.below(3);
        const uint16_t widths[] = {1, 2, 4, 8};
        uint16_t width = in_.pick(widths);
        int32_t at = static_cast<int32_t>(alignUp(bytesRead(width), 4));
        std::vector<kit::Component> alts;
        uint32_t end = static_cast<uint32_t>(at);
        for (uint32_t i = 0; i < n; i++) {
            kit::Component c;
            c.name = componentName();
            c.type = keyType(depth + 1);
            c.offset = at;
            end = std::max(end, static_cast<uint32_t>(at) + slotSize(c.type));
            alts.push_back(c);
        }
        uint16_t index = s_.choice(alts, width);
        noteType(index);
        TypeDesc t = desc(index);
        t.valueSize = alignUp(end, 4);
        commonFlags(t, false);
        t.flags2 &= static_cast<uint8_t>(~TYPE2_RELATION_OWNER);
        if (in_.oneIn(5)) t.flags |= TYPE_INDIRECT;
        s_.type(index) = t;
        return index;
    }
    const int32_t kinds[] = {0, 0, 55, 20, 21, 22, 23, 24, 25, 26, 27, 28, 63, 74, 0, 55};
    uint16_t t = leafType(in_.pick(kinds));
    // Keys stay well-formed: no list that could refuse them, and no null
    // pointers that only their own checks would report.
    TypeDesc d = desc(t);
    d.flags &= static_cast<uint8_t>(~TYPE_CONSTRAINED);
    s_.type(t) = d;
    return t;
}

uint16_t Generator::sequenceType(int depth, int32_t kind) {
    uint32_t n = in_.oneIn(12) ? 9 + in_.below(32) : in_.below(6);
    struct Planned {
        kit::Component c;
        bool pointer;
        bool tested;
    };
    std::vector<Planned> planned;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < n && roomForTypes(); i++) {
        Planned p;
        p.c.name = componentName();
        p.c.type = genType(depth + 1);
        TypeDesc ct = desc(p.c.type);
        p.pointer = (ct.flags & TYPE_INDIRECT) || isListKind(ct.kind);
        uint8_t f = 0;
        if (in_.oneIn(3)) f |= FIELD_OPTIONAL;
        if (in_.oneIn(12)) f |= FIELD_PRESENCE_8;
        if (in_.oneIn(12)) f |= FIELD_PRESENCE_80;
        if (in_.oneIn(12)) f |= FIELD_KEY;
        if (in_.oneIn(16)) f |= static_cast<uint8_t>(in_.u8() & 0x60);  // bits never read
        bool wantDefault = in_.oneIn(5);
        if (wantDefault) {
            // A DEFAULT word: the default's data; for the list kinds the
            // first node, which must exist for the word to mean anything.
            if (isListKind(ct.kind)) {
                void* first = makeList(p.c.type, 1 + in_.below(3), MODE_COMPLETE);
                p.c.defaultValue = first;
            } else {
                p.c.defaultValue = newData(p.c.type, MODE_COMPLETE);
            }
        }
        p.c.flags = f;
        p.tested = (f & FIELD_TESTED) != 0;
        if (!p.pointer) bits++;
        planned.push_back(p);
    }
    // The presence bitmask: one word of 1, 2 or 4 bytes, or a byte array of
    // any other width, always wide enough for every bit named.
    uint16_t width;
    if (bits <= 8) {
        const uint16_t w[] = {1, 1, 2, 4, 3};
        width = in_.pick(w);
    } else if (bits <= 16) {
        const uint16_t w[] = {2, 4, 3};
        width = in_.pick(w);
    } else if (bits <= 32) {
        const uint16_t w[] = {4, 5, 8};
        width = in_.pick(w);
    } else {
        width = static_cast<uint16_t>((bits + 7) / 8);
        if (width == 4) width = 5;
    }
    std::vector<kit::Component> comps;
    uint32_t at = width;
    uint32_t nextBit = 0;
    uint32_t spare = 8u * width - bits;
    for (Planned& p : planned) {
        uint32_t size = slotSize(p.c.type);
        p.c.offset = static_cast<int32_t>(alignUp(at, alignOf(size)));
        at = static_cast<uint32_t>(p.c.offset) + size;
        if (p.pointer) {
            p.c.presenceBit = -1;
        } else {
            // Bits in order with gaps, as a compiler might leave them.
            if (spare > 0 && in_.oneIn(4)) {
                nextBit++;
                spare--;
            }
            p.c.presenceBit = static_cast<int16_t>(nextBit++);
        }
        comps.push_back(p.c);
    }
    uint16_t index = s_.sequence(comps, kind);
    noteType(index);
    TypeDesc t = desc(index);
    t.width = width;
    t.valueSize = alignUp(at ? at : 1, 4);
    commonFlags(t, false);
    if (in_.oneIn(8)) t.flags2 |= TYPE2_RELATION_SCOPE;
    if (in_.oneIn(5)) t.flags |= TYPE_INDIRECT;
    s_.type(index) = t;
    maybeConstrain(index);
    return index;
}

uint16_t Generator::choiceType(int depth) {
    uint32_t n = 1 + in_.below(5);
    const uint16_t widths[] = {2, 4, 2, 4, 1, 8};
    uint16_t width = in_.pick(widths);
    int32_t at = static_cast<int32_t>(alignUp(bytesRead(width), 4));
    std::vector<kit::Component> alts;
    uint32_t end = static_cast<uint32_t>(at);
    for (uint32_t i = 0; i < n && roomForTypes(); i++) {
        kit::Component c;
        c.name = componentName();
        c.type = genType(depth + 1);
        c.offset = at;
        // An alternative skipped by the DEFAULT-without-presence rule.
        if (in_.oneIn(10)) c.defaultValue = newData(c.type, MODE_COMPLETE);
        end = std::max(end, static_cast<uint32_t>(at) + slotSize(c.type));
        alts.push_back(c);
    }
    if (alts.empty()) {
        kit::Component c;
        c.type = leafType(KIND_NULL);
        c.offset = at;
        end = static_cast<uint32_t>(at) + slotSize(c.type);
        alts.push_back(c);
    }
    uint16_t index = s_.choice(alts, width);
    noteType(index);
    TypeDesc t = desc(index);
    t.valueSize = alignUp(end, 4);
    commonFlags(t, false);
    if (in_.oneIn(5)) t.flags |= TYPE_INDIRECT;
    s_.type(index) = t;
    maybeConstrain(index);
    return index;
}

uint16_t Generator::elementsType(int depth, int32_t kind, int elementType) {
    uint16_t element = elementType >= 0 ? static_cast<uint16_t>(elementType) : genType(depth + 1);
    uint32_t slot = std::max<uint32_t>(1, slotSize(element));
    TypeDesc t{};
    t.kind = kind;
    t.firstMember = element;
    const uint16_t widths[] = {1, 2, 4, 8, 4, 1};
    t.width = in_.pick(widths);
    uint32_t capacity = 0;
    if (isArrayKind(kind)) {
        t.dataOffset = static_cast<uint16_t>(alignUp(bytesRead(t.width), alignOf(slot)));
        t.extent = alignUp(slot + (in_.oneIn(6) ? in_.below(4) : 0), alignOf(slot));
        const uint32_t caps[] = {0, 1, 2, 3, 4, 6, 8};
        capacity = in_.pick(caps);
        if (t.width == 1 && in_.oneIn(10)) capacity = 255;
        if (t.width == 2 && t.extent <= 2 && in_.oneIn(40)) capacity = 0xFFFF;
        // Arrays of arrays multiply: keep one value within 256 KiB.
        capacity = std::min<uint32_t>(capacity, (256u << 10) / t.extent);
        t.valueSize = t.dataOffset + capacity * t.extent;
    } else if (isPointedKind(kind)) {
        t.dataOffset = static_cast<uint16_t>(alignUp(bytesRead(t.width), 4));
        t.extent = alignUp(slot + (in_.oneIn(6) ? in_.below(4) : 0), alignOf(slot));
        t.valueSize = t.dataOffset + 4u;
    } else {
        t.dataOffset = (kind == KIND_SET_OF_DLIST || kind == KIND_SEQ_OF_DLIST) ? 8 : 4;
        t.extent = slot;
        t.valueSize = 4;
    }
    commonFlags(t, false);
    if (in_.oneIn(5)) t.flags |= TYPE_INDIRECT;
    uint16_t index = add(t);
    info_[index].capacity = capacity;
    maybeConstrain(index);
    return index;
}

uint16_t Generator::cloneType(uint16_t t) {
    TypeDesc d = desc(t);
    d.flags &= static_cast<uint8_t>(~TYPE_CONSTRAINED);
    d.name = maybeName("R");
    if (isNumberKind(d.kind) && in_.flag()) {
        const uint16_t widths[] = {1, 2, 4, 8};
        d.width = in_.pick(widths);
        d.valueSize = std::max(d.valueSize, bytesRead(d.width));
    } else if (d.kind == KIND_REAL && in_.flag()) {
        d.width = in_.flag() ? 4 : 8;
        d.valueSize = std::max<uint32_t>(d.valueSize, d.width);
    }
    uint16_t index = add(d, origin(t));
    info_[index].capacity = info_[t].capacity;
    return index;
}

// A relation owner: a SEQUENCE whose key components decide, at the end of
// its walk, which object of a set its constrained component must match;
// sometimes with the keys and the constrained component inside the
// elements of a SEQUENCE OF whose elements are relation scopes.
uint16_t Generator::relationOwner(int depth) {
    if (depth + 3 >= kMaxDepth) return leafType(-1);
    uint32_t nKeys = 1 + in_.below(2);
    std::vector<uint16_t> keys;
    for (uint32_t r = 0; r < nKeys; r++) keys.push_back(keyType(depth + 2));

    // The constrained component: an open type, or a key-like value.
    bool open = in_.flag();
    uint16_t constrained;
    if (open) {
        TypeDesc t{};
        t.kind = KIND_OPEN_TYPE;
        t.valueSize = 16;
        if (in_.oneIn(3)) t.flags |= TYPE_HOST_STORAGE;
        if (in_.oneIn(4)) t.flags |= TYPE_INDIRECT;
        t.name = maybeName("O");
        constrained = add(t);
    } else {
        constrained = cloneType(keyType(depth + 2));
    }
    info_[constrained].relationOnly = true;

    // The object class: the referenced fields, each located from the one
    // before it (behind its pointer when it is held through one), then the
    // field matching the constrained component.
    std::vector<kit::Component> fields;
    int32_t firstOffset = static_cast<int32_t>(4 * in_.below(3));
    for (uint32_t r = 0; r < nKeys; r++) {
        kit::Component c;
        c.type = keys[r];
        if (r == 0) {
            c.offset = firstOffset;
        } else {
            TypeDesc prev = desc(keys[r - 1]);
            c.offset = static_cast<int32_t>((prev.flags & TYPE_INDIRECT) ? prev.valueSize
                                                                         : slotSize(keys[r - 1]));
        }
        fields.push_back(c);
    }
    uint32_t inRecord = static_cast<uint32_t>(firstOffset) + keysExtent(keys, 0);
    TypeDesc cd = desc(constrained);
    kit::Component objectField;
    objectField.type = marker(false);
    objectField.offset = static_cast<int32_t>(alignUp(inRecord, 4));
    fields.push_back(objectField);
    uint16_t objectClass = s_.sequence(fields);
    noteType(objectClass);
    uint32_t firstField = s_.type(objectClass).firstMember;
    uint32_t constrainedField = firstField + nKeys;

    // The set: records whose references and constrained field come from
    // the same lexicons as the value's, so that some match.
    uint16_t setNumber = addObjectSet();
    uint32_t objects = in_.below(5);
    for (uint32_t i = 0; i < objects; i++) {
        if (in_.oneIn(6)) {
            sets_[setNumber].objects.push_back(nullptr);
            continue;
        }
        uint32_t fieldSize = open ? 2 : (cd.flags & TYPE_INDIRECT) ? 4 : cd.valueSize;
        uint8_t* record = block(static_cast<uint32_t>(objectField.offset) + fieldSize);
        writeObjectKeys(keys, record, firstOffset);
        uint8_t* at = record + objectField.offset;
        if (open)
            kit::put<uint16_t>(at, static_cast<uint16_t>(in_.below(6)));
        else if (cd.flags & TYPE_INDIRECT)
            kit::put<uint32_t>(at, in_.oneIn(8) ? 0 : kit::addr(newData(constrained, MODE_COMPLETE)));
        else
            fillData(constrained, at, MODE_COMPLETE);
        sets_[setNumber].objects.push_back(record);
    }

    // Where the references resolve: in the owner's context (kind 18), or in
    // the scope of one element (kind 19).
    bool scoped = in_.oneIn(3);
    std::vector<kit::Entry> refs;
    std::vector<kit::Component> holder;  // the components that carry keys and the constrained one
    std::vector<uint32_t> keyPositions;
    for (uint32_t r = 0; r < nKeys; r++) {
        kit::Component c;
        c.name = componentName();
        c.type = keys[r];
        c.flags = static_cast<uint8_t>(FIELD_KEY | (in_.oneIn(5) ? FIELD_OPTIONAL : 0));
        holder.push_back(c);
    }
    kit::Component target;
    target.name = componentName();
    target.type = constrained;
    if (in_.oneIn(4)) {
        // The constrained values as the elements of a SEQUENCE OF: the
        // check is recorded with the element type's index (mode 1).
        const int32_t listKinds[] = {17, 18, 19, 48};
        target.type = elementsType(depth + 2, in_.pick(listKinds), constrained);
        info_[target.type].relationOnly = true;
    }
    if (in_.oneIn(6)) target.flags = FIELD_OPTIONAL;
    // Before or after its keys: the check waits for the end of the owner.
    size_t position = in_.below(static_cast<uint32_t>(holder.size() + 1));
    holder.insert(holder.begin() + static_cast<std::ptrdiff_t>(position), target);
    if (in_.oneIn(4)) {
        kit::Component extra;
        extra.name = componentName();
        extra.type = genType(depth + 2);
        holder.push_back(extra);
    }
    // Lay the holder out by hand: presence bits for the optional ones.
    uint32_t bit = 0;
    uint32_t at = 1;
    for (kit::Component& c : holder) {
        TypeDesc ct = desc(c.type);
        bool pointer = (ct.flags & TYPE_INDIRECT) || isListKind(ct.kind);
        uint32_t size = slotSize(c.type);
        c.offset = static_cast<int32_t>(alignUp(at, alignOf(size)));
        at = static_cast<uint32_t>(c.offset) + size;
        c.presenceBit = pointer ? static_cast<int16_t>(-1) : static_cast<int16_t>(bit++ % 8);
    }
    uint16_t holderType = s_.sequence(holder);
    noteType(holderType);
    {
        TypeDesc t = desc(holderType);
        t.width = 1;
        t.valueSize = alignUp(at, 4);
        t.name = maybeName("H");
        t.flags2 = scoped ? TYPE2_RELATION_SCOPE : TYPE2_RELATION_OWNER;
        s_.type(holderType) = t;
    }
    uint32_t holderFirst = s_.type(holderType).firstMember;
    size_t keyIndex = 0;
    for (size_t j = 0; j < holder.size() && keyIndex < nKeys; j++) {
        if (holder[j].type != keys[keyIndex] || !(holder[j].flags & FIELD_KEY)) continue;
        uint32_t param = (holderFirst + static_cast<uint32_t>(j)) | ((firstField + keyIndex) << 16);
        uint8_t kind = scoped || in_.oneIn(3) ? CONSTRAINT_KEY_SCOPE : CONSTRAINT_KEY_OWNER;
        refs.push_back(kit::entry(kind, param, LINK_INTERSECTION));
        keyIndex++;
    }
    refs.back().link = LINK_LAST;
    uint16_t firstRef = s_.list(refs);
    uint16_t setEntry =
        s_.list({kit::entry(CONSTRAINT_TABLE, constrainedField | (uint32_t{setNumber} << 16))});
    s_.constrain(constrained, {kit::entry(CONSTRAINT_RELATION, firstRef | (uint32_t{setEntry} << 16))});

    if (!scoped) {
        maybeConstrain(holderType);
        return holderType;
    }
    // The owner holds the scopes in a SEQUENCE OF. Neither may be used
    // outside it: their relation checks would wait for an owner's end that
    // never comes.
    info_[holderType].relationOnly = true;
    const int32_t listKinds[] = {17, 18, 19, 48, 14, 15, 16, 47};
    uint16_t elements = elementsType(depth, in_.pick(listKinds), holderType);
    info_[elements].relationOnly = true;
    std::vector<kit::Component> outer;
    kit::Component items;
    items.name = componentName();
    items.type = elements;
    outer.push_back(items);
    if (in_.flag()) {
        kit::Component extra;
        extra.name = componentName();
        extra.type = keys[0];
        extra.flags = FIELD_KEY;
        outer.insert(outer.begin() + in_.below(2), extra);
    }
    uint16_t owner = s_.sequence(outer);
    noteType(owner);
    TypeDesc o = desc(owner);
    o.flags2 |= TYPE2_RELATION_OWNER;
    o.name = maybeName("W");
    s_.type(owner) = o;
    maybeConstrain(owner);
    return owner;
}

uint32_t Generator::keysExtent(const std::vector<uint16_t>& keys, size_t from) {
    uint32_t sum = 0;
    for (size_t r = from; r < keys.size(); r++) {
        sum += slotSize(keys[r]);
        if (desc(keys[r]).flags & TYPE_INDIRECT) break;
    }
    return sum;
}

// Lays the keys of one object record out as the relation check reads them:
// each key located from the one before it, behind its pointer when the
// field's type holds it through one.
void Generator::writeObjectKeys(const std::vector<uint16_t>& keys, uint8_t* record,
                                int32_t firstOffset) {
    uint8_t* pos = record + firstOffset;
    for (size_t r = 0; r < keys.size(); r++) {
        TypeDesc k = desc(keys[r]);
        if (k.flags & TYPE_INDIRECT) {
            uint32_t rest = keysExtent(keys, r + 1);
            uint8_t* data = block(std::max<uint32_t>(k.valueSize, 1) + rest);
            fillData(keys[r], data, MODE_COMPLETE);
            kit::put<uint32_t>(pos, kit::addr(data));
            pos = data + k.valueSize;
        } else {
            fillSlot(keys[r], pos, MODE_COMPLETE);
            pos += slotSize(keys[r]);
        }
    }
}

void Generator::maybeConstrain(uint16_t t) {
    if (info_[t].relationOnly || !in_.flag()) return;
    ListContext ctx;
    ctx.typeLevel = true;
    uint16_t first = genList(t, ctx);
    TypeDesc& d = s_.type(t);
    d.firstConstraint = first;
    d.flags |= TYPE_CONSTRAINED;
}

// --- constraints ------------------------------------------------------------------

uint8_t Generator::pickLink() {
    uint32_t r = in_.below(100);
    if (r < 30) return LINK_INTERSECTION;
    if (r < 60) return LINK_UNION;
    if (r < 75) return LINK_EXCEPT;
    if (r < 80) return 4;
    if (r < 85) return LINK_SKIP;  // in the middle of a list: an exclusion
    if (r < 90) return static_cast<uint8_t>(6 + in_.below(122));
    return static_cast<uint8_t>(128 + in_.below(128));  // negative as a signed byte
}

uint16_t Generator::genList(uint16_t t, ListContext ctx) {
    std::vector<kit::Entry> entries;
    if (in_.oneIn(6)) {
        // Entries with link 5 before the first are never evaluated; at the
        // head of a type's own list they may hold anything at all.
        uint32_t skipped = 1 + in_.below(2);
        for (uint32_t i = 0; i < skipped; i++) {
            kit::Entry e;
            if (ctx.typeLevel && in_.flag()) {
                e.kind = in_.u8();
                e.param = in_.u32();
            } else {
                e = genEntry(t, ctx);
            }
            e.link = LINK_SKIP;
            entries.push_back(e);
        }
    }
    uint32_t n = 1 + in_.below(in_.oneIn(8) ? 8 : 3);
    for (uint32_t i = 0; i < n; i++) {
        kit::Entry e = genEntry(t, ctx);
        e.link = i + 1 < n ? pickLink() : static_cast<uint8_t>(LINK_LAST);
        entries.push_back(e);
    }
    return s_.list(entries);
}

kit::Entry Generator::genEntry(uint16_t t, ListContext ctx) {
    TypeDesc d = desc(t);
    int32_t k = d.kind;
    bool deeper = ctx.depth < kMaxListDepth && roomForTypes();
    bool inner = deeper && !ctx.refTarget;
    bool numeric = isNumberKind(k) || k == KIND_REAL;
    bool sized = hasLengthField(k) || k == KIND_CHARS_NUL || isElementsKind(k);
    bool withComponents =
        inner && d.extent > 0 &&
        (isComponentsKind(k) || (k == KIND_CHOICE && (d.width == 2 || d.width == 4)));
    struct Weighted {
        uint8_t kind;
        uint32_t weight;
    };
    const Weighted table[] = {
        {CONSTRAINT_NONE, 2},
        {CONSTRAINT_SINGLE_VALUE, 6},
        {CONSTRAINT_TYPE_REF, deeper ? 3u : 0u},
        {CONSTRAINT_RANGE, numeric ? 6u : 1u},
        {CONSTRAINT_ALPHABET, isCharKind(k) ? 6u : 1u},
        {CONSTRAINT_SIZE, sized ? 6u : 1u},
        {CONSTRAINT_WITH_COMPONENT, inner ? (isElementsKind(k) ? 5u : 1u) : 0u},
        {CONSTRAINT_WITH_COMPONENTS_FULL, withComponents ? 3u : 0u},
        {CONSTRAINT_WITH_COMPONENTS_PARTIAL, withComponents ? 3u : 0u},
        {CONSTRAINT_NESTED, deeper ? 3u : 0u},
        {CONSTRAINT_USER, 4},
        {CONSTRAINT_TABLE, 2},
        {CONSTRAINT_EXTENSIBLE, deeper ? 2u : 0u},
        {CONSTRAINT_CONTENTS, k == KIND_OPEN_TYPE ? 8u : 0u},
        {4, 1},  // kinds the interpreter does not check
    };
    uint32_t total = 0;
    for (const Weighted& w : table) total += w.weight;
    uint32_t r = in_.below(total);
    for (const Weighted& w : table) {
        if (r < w.weight) return entryOfKind(t, ctx, w.kind);
        r -= w.weight;
    }
    return entryOfKind(t, ctx, CONSTRAINT_NONE);
}

kit::Entry Generator::entryOfKind(uint16_t t, ListContext ctx, uint8_t kind) {
    ListContext nested = ctx;
    nested.depth++;
    nested.typeLevel = false;
    uint16_t valueType = ctx.valueType >= 0 ? static_cast<uint16_t>(ctx.valueType) : t;
    switch (kind) {
    case CONSTRAINT_NONE:
        return kit::entry(kind, in_.oneIn(4) ? in_.u32() : 0);
    case CONSTRAINT_SINGLE_VALUE:
        return kit::entry(kind, singleParam(t));
    case CONSTRAINT_TYPE_REF: {
        uint32_t how = in_.below(6);
        if (how == 0) {
            // A type without a list: the entry holds.
            uint16_t plain = cloneType(t);
            return kit::entry(kind, plain);
        }
        ListContext target = nested;
        target.refTarget = true;
        target.valueType = valueType;
        uint16_t ref;
        if (how == 1 && !isCompound(desc(t).kind)) {
            // A referenced type of a kind that is never checked: the
            // checkers that consult it give their fallback verdicts.
            TypeDesc odd = desc(t);
            odd.kind = 31 + static_cast<int32_t>(in_.below(14));
            odd.flags &= static_cast<uint8_t>(~TYPE_CONSTRAINED);
            ref = add(odd, origin(t));
            uint16_t first = genList(t, target);
            s_.type(ref).firstConstraint = first;
        } else {
            ref = cloneType(t);
            uint16_t first = genList(ref, target);
            s_.type(ref).firstConstraint = first;
        }
        s_.type(ref).flags |= TYPE_CONSTRAINED;
        return kit::entry(kind, ref);
    }
    case CONSTRAINT_RANGE:
        return kit::entry(kind, rangeParam(t));
    case CONSTRAINT_ALPHABET:
        return kit::entry(kind, alphabetParam(t));
    case CONSTRAINT_SIZE:
        return kit::entry(kind, sizeListParam(t, nested));
    case CONSTRAINT_WITH_COMPONENT: {
        TypeDesc d = desc(t);
        if (!isElementsKind(d.kind)) return kit::entry(kind, s_.list({kit::entry(CONSTRAINT_NONE)}));
        ListContext inner;
        inner.depth = nested.depth;
        return kit::entry(kind, genList(d.firstMember, inner));
    }
    case CONSTRAINT_WITH_COMPONENTS_FULL:
    case CONSTRAINT_WITH_COMPONENTS_PARTIAL:
        return kit::entry(kind, rulesParam(t, kind == CONSTRAINT_WITH_COMPONENTS_FULL, nested));
    case CONSTRAINT_NESTED: {
        // Sometimes a nested list of inner-subtype entries, which the
        // interpreter evaluates with its own component frame.
        TypeDesc d = desc(t);
        bool innerFirst = !ctx.refTarget && in_.oneIn(3);
        if (innerFirst && isElementsKind(d.kind)) {
            kit::Entry head = entryOfKind(t, nested, CONSTRAINT_WITH_COMPONENT);
            std::vector<kit::Entry> list{head};
            if (in_.flag()) {
                list[0].link = pickLink();
                list.push_back(genEntry(t, nested));
            }
            return kit::entry(kind, s_.list(list));
        }
        if (innerFirst && d.extent > 0 &&
            (isComponentsKind(d.kind) || (d.kind == KIND_CHOICE && (d.width == 2 || d.width == 4)))) {
            uint8_t which = in_.flag() ? CONSTRAINT_WITH_COMPONENTS_FULL : CONSTRAINT_WITH_COMPONENTS_PARTIAL;
            kit::Entry head = entryOfKind(t, nested, which);
            std::vector<kit::Entry> list{head};
            if (in_.flag()) {
                list[0].link = pickLink();
                list.push_back(entryOfKind(t, nested, in_.flag() ? which : static_cast<uint8_t>(CONSTRAINT_USER)));
            }
            return kit::entry(kind, s_.list(list));
        }
        return kit::entry(kind, genList(t, nested));
    }
    case CONSTRAINT_USER:
        return kit::user(in_.pick(kUserFunctions));
    case CONSTRAINT_TABLE:
        return kit::entry(kind, tableParam(valueType));
    case CONSTRAINT_EXTENSIBLE: {
        uint16_t first = genList(t, nested);
        uint32_t high = in_.u16();  // not read: only the low half names the list
        return kit::entry(kind, first | (high << 16));
    }
    case CONSTRAINT_CONTENTS:
        return kit::entry(kind, in_.oneIn(4) ? in_.u32() : in_.below(8));
    default: {
        const uint8_t unchecked[] = {4, 7, 12, 14, 15, 18, 19, 22, 60, 127, 128, 200, 255};
        uint8_t other = in_.pick(unchecked);
        return kit::entry(other, in_.u32());
    }
    }
}

uint32_t Generator::singleParam(uint16_t t) {
    TypeDesc d = desc(t);
    if (d.kind == KIND_SEQ_OF_LIST || d.kind == KIND_SEQ_OF_DLIST) {
        // The first node itself, or for an indirect list a word holding it.
        void* first = makeList(t, in_.below(4), MODE_COMPLETE);
        if (!(d.flags & TYPE_INDIRECT)) return kit::addr(first);
        uint8_t* word = paramBlock(4);
        kit::put<uint32_t>(word, kit::addr(first));
        return kit::addr(word);
    }
    return kit::addr(newData(t, MODE_COMPLETE, 16));
}

uint32_t Generator::rangeParam(uint16_t t) {
    TypeDesc d = desc(t);
    uint32_t w = d.width;
    uint8_t* p = paramBlock(2 * std::max<uint32_t>(w, 8));
    if (d.kind == KIND_REAL) {
        double lo = real(t), hi = real(t);
        if (in_.below(4) != 0 && lo > hi) std::swap(lo, hi);
        if (static_cast<uint16_t>(w) == 4) {
            float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
            std::memcpy(p, &flo, 4);
            std::memcpy(p + 4, &fhi, 4);
        } else {
            std::memcpy(p + w, &hi, 8);
            std::memcpy(p, &lo, 8);
        }
        reals_[origin(t)].push_back(lo);
        reals_[origin(t)].push_back(hi);
        return kit::addr(p);
    }
    int64_t lo = number(t), hi = number(t);
    if (in_.below(4) != 0 && lo > hi) std::swap(lo, hi);
    uint32_t n = bytesRead(w);
    std::memcpy(p + w, &hi, n);
    std::memcpy(p, &lo, n);
    std::vector<int64_t>& lex = numbers_[origin(t)];
    // Just outside the bounds, wrapping at the ends of the range.
    int64_t below = static_cast<int64_t>(static_cast<uint64_t>(lo) - 1);
    int64_t above = static_cast<int64_t>(static_cast<uint64_t>(hi) + 1);
    lex.insert(lex.end(), {lo, hi, below, above});
    return kit::addr(p);
}

uint8_t Generator::tagChar(uint32_t tag) {
    if (tag == TAG_NUMERIC_STRING) return in_.oneIn(8) ? ' ' : static_cast<uint8_t>('0' + in_.below(10));
    if (tag == TAG_IA5_STRING) return static_cast<uint8_t>(in_.below(128));
    if (tag == TAG_VISIBLE_STRING) return static_cast<uint8_t>(32 + in_.below(95));
    return static_cast<uint8_t>(kPrintable[in_.below(sizeof kPrintable - 1)]);
}

uint32_t Generator::alphabetParam(uint16_t t) {
    uint32_t tag = desc(t).tagNumber;
    std::set<uint8_t> chars;
    uint32_t style = in_.below(6);
    if (style == 0) {
        for (int c = 0; c < 256; c++) chars.insert(static_cast<uint8_t>(c));
    } else if (style == 1) {
        // None at all: only the empty string passes.
    } else {
        uint32_t n = 1 + in_.below(style == 2 ? 2 : 40);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t how = in_.below(3);
            if (how == 0)
                chars.insert(tagChar(tag));  // what the type's strings are mostly made of
            else if (how == 1)
                chars.insert(static_cast<uint8_t>('0' + in_.below(10)));
            else
                chars.insert(in_.u8());
        }
    }
    uint8_t* p = paramBlock(2 + chars.size());
    kit::put<uint16_t>(p, static_cast<uint16_t>(chars.size()));
    size_t i = 2;
    for (uint8_t c : chars) p[i++] = c;
    return kit::addr(p);
}

uint32_t Generator::sizeListParam(uint16_t t, ListContext ctx) {
    uint32_t w = desc(t).width;
    uint32_t n = 1 + in_.below(3);
    std::vector<kit::Entry> entries;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t pick = in_.below(16);
        kit::Entry e;
        uint8_t* p = paramBlock(2 * std::max<uint32_t>(w, 8));
        uint32_t rb = bytesRead(w);
        auto sizeValue = [&]() -> uint64_t {
            if (in_.oneIn(6)) return in_.u64();
            const uint64_t edges[] = {0, 1, 2, 3, 255, 256, 65535, 0xFFFFFFFFu};
            return in_.oneIn(3) ? in_.pick(edges) : in_.below(12);
        };
        if (pick < 6) {
            uint64_t v = sizeValue();
            std::memcpy(p, &v, rb);
            e = kit::entry(CONSTRAINT_SINGLE_VALUE, kit::addr(p));
        } else if (pick < 12) {
            uint64_t lo = sizeValue(), hi = sizeValue();
            if (in_.below(4) != 0 && lo > hi) std::swap(lo, hi);
            std::memcpy(p + w, &hi, rb);
            std::memcpy(p, &lo, rb);
            e = kit::entry(CONSTRAINT_RANGE, kit::addr(p));
        } else if (pick < 14 && ctx.depth < kMaxListDepth && roomForTypes()) {
            // The size as a value of an INTEGER type, whose list decides.
            const uint16_t widths[] = {2, 4, 8, 1, 3, 2, 4};
            TypeDesc it{};
            it.kind = in_.flag() ? KIND_INTEGER : KIND_UNSIGNED;
            it.width = in_.pick(widths);
            it.valueSize = bytesRead(it.width);
            if (in_.oneIn(5)) it.flags |= TYPE_INDIRECT;
            uint16_t index = add(it);
            ListContext own;
            own.depth = ctx.depth + 1;
            own.typeLevel = true;
            uint16_t first = genList(index, own);
            s_.type(index).firstConstraint = first;
            s_.type(index).flags |= TYPE_CONSTRAINED;
            e = kit::entry(CONSTRAINT_TYPE_REF, index);
        } else if (pick == 14 && i == 0) {
            // A size list that opens with an extension test is not checked.
            e = kit::entry(CONSTRAINT_EXTENSIBLE, 0);
        } else {
            e = kit::entry(in_.flag() ? CONSTRAINT_NONE : 7, kit::addr(p));
        }
        e.link = i + 1 < n ? pickLink() : static_cast<uint8_t>(LINK_LAST);
        entries.push_back(e);
    }
    return s_.list(entries);
}

uint32_t Generator::rulesParam(uint16_t t, bool full, ListContext ctx) {
    TypeDesc d = desc(t);
    bool choice = d.kind == KIND_CHOICE;
    std::vector<PresenceRule> rules;
    auto ruleFor = [&](uint32_t j) {
        FieldDesc f = s_.field(d.firstMember + j);
        bool skipped = (f.flags & (FIELD_DEFAULT | FIELD_OPTIONAL)) == FIELD_DEFAULT;
        bool mandatory = !choice && !(f.flags & FIELD_OPTIONAL);
        PresenceRule r{};
        r.fieldIndex = static_cast<uint16_t>(d.firstMember + j);
        if (mandatory) {
            // No presence requirement only where the component is in every value.
            const uint8_t p[] = {PRESENCE_NONE, PRESENCE_PRESENT, PRESENCE_OPTIONAL, PRESENCE_NONE,
                                 PRESENCE_ABSENT};
            r.presence = in_.pick(p);
        } else {
            r.presence = static_cast<uint8_t>(1 + in_.below(3));
        }
        if (!skipped && ctx.depth < kMaxListDepth && in_.flag()) {
            ListContext inner;
            inner.depth = ctx.depth + 1;
            r.ruleFlags |= RULE_INNER;
            r.innerConstraint = genList(f.typeIndex, inner);
        }
        if (in_.oneIn(8)) r.ruleFlags |= static_cast<uint8_t>(in_.u8() & 0xFC);  // bits never read
        return r;
    };
    for (uint32_t j = 0; j < d.extent; j++) {
        FieldDesc f = s_.field(d.firstMember + j);
        bool mandatory = !choice && !(f.flags & FIELD_OPTIONAL);
        if ((full && mandatory) || in_.flag()) rules.push_back(ruleFor(j));
    }
    if (rules.empty()) rules.push_back(ruleFor(in_.below(d.extent)));
    rules.back().ruleFlags |= RULE_LAST;
    return s_.rules(rules);
}

uint16_t Generator::addObjectSet() {
    ObjectSetBuild b;
    b.extensible = in_.oneIn(3);
    sets_.push_back(b);
    return static_cast<uint16_t>(sets_.size() - 1);
}

uint32_t Generator::tableParam(uint16_t t) {
    bool pointer = in_.oneIn(3);
    kit::Component key;
    key.type = marker(pointer);
    key.offset = static_cast<int32_t>(4 * in_.below(3));
    uint16_t objectClass = s_.sequence({key});
    noteType(objectClass);
    uint32_t field = s_.type(objectClass).firstMember;
    uint16_t set = addObjectSet();
    TypeDesc d = desc(t);
    uint32_t objects = in_.below(5);
    for (uint32_t i = 0; i < objects; i++) {
        if (in_.oneIn(6)) {
            sets_[set].objects.push_back(nullptr);
            continue;
        }
        uint8_t* record;
        if (pointer) {
            record = block(static_cast<uint32_t>(key.offset) + 4);
            // A null key pointer skips the object.
            if (!in_.oneIn(8))
                kit::put<uint32_t>(record + key.offset, kit::addr(newData(t, MODE_COMPLETE)));
        } else if (d.kind == KIND_CHARS_NUL) {
            uint8_t* chars = newData(t, MODE_COMPLETE);
            size_t n = std::strlen(reinterpret_cast<const char*>(chars));
            record = block(static_cast<uint32_t>(key.offset) + n + 1);
            std::memcpy(record + key.offset, chars, n + 1);
        } else {
            record = block(static_cast<uint32_t>(key.offset) + std::max<uint32_t>(d.valueSize, 1));
            fillData(t, record + key.offset, MODE_COMPLETE);
        }
        sets_[set].objects.push_back(record);
    }
    return field | (static_cast<uint32_t>(set) << 16);
}

// --- values -----------------------------------------------------------------------

// A null pointer that the walk itself reports (code 66) before any check
// could read through it.
bool Generator::nullReported(uint16_t t) {
    TypeDesc d = desc(t);
    if (isCompound(d.kind)) return true;
    if (d.flags & TYPE_CONSTRAINED) return false;
    if ((d.kind == KIND_ENUMERATED || d.kind == KIND_UNSIGNED_ENUMERATED) &&
        !(d.flags & TYPE_EXTENSIBLE))
        return true;
    bool implied = d.tagNumber == TAG_NUMERIC_STRING || d.tagNumber == TAG_PRINTABLE_STRING ||
                   d.tagNumber == TAG_IA5_STRING || d.tagNumber == TAG_VISIBLE_STRING;
    return isCharKind(d.kind) && implied && !(d.flags2 & TYPE2_NO_ALPHABET) &&
           !(d.flags & TYPE_HOST_STORAGE);
}

void Generator::fillSlot(uint16_t t, uint8_t* slot, Mode mode) {
    TypeDesc d = desc(t);
    if (d.flags & TYPE_INDIRECT) {
        // Null where the walk reports it first; now and then anywhere a
        // mandatory value is held by pointer: every check that reads it
        // must report it (code 66), not follow it.
        if (mode == MODE_VALUE && (nullReported(t) || in_.oneIn(4)) && in_.oneIn(8)) {
            kit::put<uint32_t>(slot, 0);
            return;
        }
        kit::put<uint32_t>(slot, kit::addr(newData(t, mode)));
        return;
    }
    fillData(t, slot, mode);
}

uint8_t* Generator::newData(uint16_t t, Mode mode, size_t pad) {
    TypeDesc d = desc(t);
    if (d.kind == KIND_CHARS_NUL) {
        std::vector<std::vector<uint8_t>>& lex = blobs_[origin(t)];
        if (!lex.empty() && in_.flag()) {
            uint8_t* shared = reinterpret_cast<uint8_t*>(
                static_cast<uintptr_t>(kit::get<uint32_t>(lex[in_.below(static_cast<uint32_t>(lex.size()))].data())));
            if (!pad) return shared;
            size_t n = std::strlen(reinterpret_cast<const char*>(shared));
            uint8_t* p = block(n + 1 + pad);
            std::memcpy(p, shared, n + 1);
            return p;
        }
        size_t n = overBudget() ? 0 : in_.oneIn(8) ? 40 + in_.below(260) : in_.below(12);
        uint8_t* p = block(n + 1 + pad);
        chars(p, n, d.tagNumber, 1, true);
        if (mode == MODE_COMPLETE) {
            std::vector<uint8_t> word(4);
            kit::put<uint32_t>(word.data(), kit::addr(p));
            lex.push_back(word);
        }
        return p;
    }
    uint8_t* p = block(d.valueSize + pad);
    fillData(t, p, mode);
    return p;
}

void Generator::fillData(uint16_t t, uint8_t* data, Mode mode) {
    int32_t k = desc(t).kind;
    if (isComponentsKind(k))
        fillComponents(t, data, mode);
    else if (k == KIND_CHOICE)
        fillChoice(t, data, mode);
    else if (isElementsKind(k))
        fillElements(t, data, mode);
    else
        fillLeaf(t, data, mode);
}

void Generator::fillComponents(uint16_t t, uint8_t* data, Mode mode) {
    TypeDesc d = desc(t);
    for (uint32_t j = 0; j < d.extent; j++) {
        FieldDesc f = s_.field(d.firstMember + j);
        uint8_t* slot = data + f.offset;
        uint32_t size = slotSize(f.typeIndex);
        if ((f.flags & (FIELD_DEFAULT | FIELD_OPTIONAL)) == FIELD_DEFAULT) {
            // Never walked, never compared: whatever the storage holds.
            if (mode == MODE_VALUE)
                garbage(slot, size);
            else
                fillSlot(f.typeIndex, slot, mode);
            continue;
        }
        bool tested = (f.flags & FIELD_TESTED) != 0;
        bool present = !tested || in_.below(3) != 0;
        // Presence tested by the walker only (0x08, 0x80): comparisons and
        // rules without a presence requirement still read the component.
        if (!present && f.presenceBit < 0 && !(f.flags & FIELD_OPTIONAL)) present = true;
        if (present) {
            if (f.presenceBit >= 0) kit::setPresenceBit(data, static_cast<uint32_t>(f.presenceBit), d.width);
            fillSlot(f.typeIndex, slot, mode);
        } else if (f.presenceBit < 0) {
            kit::put<uint32_t>(slot, 0);
        } else if ((f.flags & FIELD_OPTIONAL) && mode == MODE_VALUE) {
            garbage(slot, size);
        } else {
            fillSlot(f.typeIndex, slot, mode);
        }
    }
}

void Generator::fillChoice(uint16_t t, uint8_t* data, Mode mode) {
    TypeDesc d = desc(t);
    uint64_t raw;
    if (mode == MODE_COMPLETE || in_.below(6) != 0) {
        raw = 1 + in_.below(d.extent);
    } else {
        const uint64_t odd[] = {0, d.extent + 1u, 0xFFFFFFFFFFFFFFFFull, 0x80000000u, 0x7FFFFFFFu,
                                0x10001u, 0x100000001ull};
        raw = in_.oneIn(4) ? in_.u64() : in_.pick(odd);
    }
    std::memcpy(data, &raw, bytesRead(d.width));
    uint32_t s = static_cast<uint32_t>(signedIn(raw, d.width));
    uint32_t start = static_cast<uint32_t>(alignUp(bytesRead(d.width), 4));
    if (s == 0 || s > d.extent) {
        if (mode == MODE_VALUE && d.valueSize > start) garbage(data + start, d.valueSize - start);
        return;
    }
    FieldDesc f = s_.field(d.firstMember + s - 1);
    if ((f.flags & (FIELD_DEFAULT | FIELD_OPTIONAL)) == FIELD_DEFAULT && mode == MODE_VALUE)
        garbage(data + f.offset, slotSize(f.typeIndex));
    else
        fillSlot(f.typeIndex, data + f.offset, mode);
}

uint64_t Generator::countField(uint32_t width, uint32_t capacity) {
    if (overBudget()) capacity = 0;
    uint64_t raw;
    if (in_.oneIn(4)) {
        const uint64_t edges[] = {0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u,
                                  0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                                  0xFFFFFFFF00000002ull, 0x100000000ull};
        raw = in_.pick(edges);
    } else {
        raw = in_.below(std::min<uint32_t>(capacity, 5) + 1);
        if (in_.oneIn(5)) raw = capacity;
    }
    if (elementsRead(raw, width) > static_cast<int64_t>(capacity)) raw = in_.below(std::min<uint32_t>(capacity, 4) + 1);
    return raw;
}

void* Generator::makeList(uint16_t t, uint32_t count, Mode mode) {
    TypeDesc d = desc(t);
    if (overBudget()) count = 0;
    uint8_t* first = nullptr;
    uint8_t* previous = nullptr;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t* node = block(d.dataOffset + d.extent);
        // The second link word of kinds 47 and 48 is never followed.
        if (d.dataOffset >= 8) kit::put<uint32_t>(node + 4, in_.u32() | 1u);
        fillSlot(d.firstMember, node + d.dataOffset, mode);
        if (previous)
            kit::put<uint32_t>(previous, kit::addr(node));
        else
            first = node;
        previous = node;
    }
    return first;
}

void Generator::fillElements(uint16_t t, uint8_t* data, Mode mode) {
    TypeDesc d = desc(t);
    if (isListKind(d.kind)) {
        uint32_t count = in_.oneIn(16) ? kLongList : in_.below(4);
        kit::put<uint32_t>(data, kit::addr(makeList(t, count, mode)));
        return;
    }
    uint32_t capacity = isArrayKind(d.kind) ? info_[t].capacity : in_.oneIn(16) ? kLongList : 6;
    uint64_t raw = countField(d.width, capacity);
    std::memcpy(data, &raw, bytesRead(d.width));
    uint32_t need = static_cast<uint32_t>(elementsRead(raw, d.width));
    uint8_t* elements;
    if (isArrayKind(d.kind)) {
        elements = data + d.dataOffset;
        // Room beyond the count is never read.
        if (mode == MODE_VALUE && capacity > need)
            garbage(elements + need * d.extent, (capacity - need) * d.extent);
    } else if (need == 0 && in_.flag()) {
        kit::put<uint32_t>(data + d.dataOffset, 0);
        return;
    } else {
        elements = block(need * d.extent);
        kit::put<uint32_t>(data + d.dataOffset, kit::addr(elements));
    }
    for (uint32_t i = 0; i < need; i++) fillSlot(d.firstMember, elements + i * d.extent, mode);
}

int64_t Generator::number(uint16_t t) {
    TypeDesc d = desc(t);
    std::vector<int64_t>& lex = numbers_[origin(t)];
    if (!lex.empty() && in_.flag()) {
        int64_t v = lex[in_.below(static_cast<uint32_t>(lex.size()))];
        if (in_.oneIn(4)) v = static_cast<int64_t>(static_cast<uint64_t>(v) + (in_.flag() ? 1 : -1));
        return v;
    }
    uint32_t bits = 8 * bytesRead(d.width);
    bool unsignedKind = d.kind == KIND_UNSIGNED || d.kind == KIND_UNSIGNED_ENUMERATED;
    int64_t top = bits >= 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    int64_t bottom = bits >= 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
    uint64_t utop = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    switch (in_.below(8)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return -1;
    case 3: return unsignedKind ? static_cast<int64_t>(utop) : top;
    case 4: return unsignedKind ? 0 : bottom;
    case 5: return static_cast<int64_t>(in_.u64());
    default: return static_cast<int64_t>(in_.below(200)) - 50;
    }
}

double Generator::real(uint16_t t) {
    std::vector<double>& lex = reals_[origin(t)];
    if (!lex.empty() && in_.flag()) return lex[in_.below(static_cast<uint32_t>(lex.size()))];
    const double edges[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.1,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            static_cast<double>(std::numeric_limits<float>::max()),
                            1e300};
    if (in_.oneIn(5)) {
        double v;
        uint64_t bits = in_.u64();
        std::memcpy(&v, &bits, 8);
        return v;
    }
    return in_.pick(edges);
}

uint64_t Generator::lengthField(uint32_t width, uint32_t capacity) {
    if (overBudget()) return 0;
    if (in_.oneIn(4)) {
        const uint64_t edges[] = {0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF};
        uint64_t e = in_.pick(edges);
        if (e <= capacity && unsignedIn(e, width) == e) return e;
    }
    uint64_t v = in_.below(std::min<uint32_t>(capacity, 12) + 1);
    if (in_.oneIn(6)) v = capacity;
    return v;
}

void Generator::chars(uint8_t* p, size_t n, uint32_t tag, uint32_t unit, bool noNul) {
    uint32_t base = 0;
    uint32_t style = in_.below(6);
    uint32_t start = in_.u8();
    for (size_t i = 0; i < n; i++) {
        uint32_t c;
        switch (style) {
        case 0:  // the characters the tag allows
            c = tagChar(tag);
            break;
        case 1:  // every byte, in turn
            c = (start + i) & 0xFF;
            break;
        case 2:  // trailing spaces, the padding of fixed arrays
            c = i + 2 >= n ? ' ' : 'A' + in_.below(3);
            break;
        case 3:
            c = '0' + in_.below(3);
            break;
        default:
            c = in_.u8();
            break;
        }
        if (unit == 1) {
            if (noNul && c == 0) c = 1;
            p[i] = static_cast<uint8_t>(c);
        } else {
            uint32_t code = in_.oneIn(10) ? in_.u32() : base + c;
            std::memcpy(p + i * unit, &code, unit);
        }
    }
}

void Generator::fillLeaf(uint16_t t, uint8_t* data, Mode mode) {
    TypeDesc d = desc(t);
    int32_t k = d.kind;
    std::vector<std::vector<uint8_t>>& lex = blobs_[origin(t)];
    bool numberLike = isNumberKind(k) || k == KIND_REAL;
    if (!numberLike && k != KIND_CHARS_NUL && !lex.empty() && in_.flag()) {
        const std::vector<uint8_t>& blob = lex[in_.below(static_cast<uint32_t>(lex.size()))];
        size_t n = std::min<size_t>(blob.size(), d.valueSize);
        if (n) std::memcpy(data, blob.data(), n);
        if (k == KIND_OPEN_TYPE) c_.openTypes.push_back(reinterpret_cast<OpenTypeValue*>(data));
        return;
    }
    switch (k) {
    case KIND_INTEGER:
    case KIND_UNSIGNED:
    case KIND_ENUMERATED:
    case KIND_UNSIGNED_ENUMERATED: {
        int64_t v = number(t);
        std::memcpy(data, &v, bytesRead(d.width));
        if (mode == MODE_COMPLETE) numbers_[origin(t)].push_back(v);
        return;
    }
    case KIND_REAL: {
        double v = real(t);
        if (d.width == 4) {
            float f = static_cast<float>(v);
            std::memcpy(data, &f, 4);
        } else {
            std::memcpy(data, &v, 8);
        }
        if (mode == MODE_COMPLETE) reals_[origin(t)].push_back(v);
        return;
    }
    case KIND_BOOLEAN: {
        const uint8_t b[] = {0, 1, 255, 0, 1};
        data[0] = in_.oneIn(6) ? in_.u8() : in_.pick(b);
        break;
    }
    case KIND_BITS_INT:
    case KIND_BITS_ARRAY:
        garbage(data, d.valueSize);
        break;
    case KIND_BITS_POINTED:
    case KIND_OCTETS_POINTED:
    case KIND_CHARS_POINTED:
    case KIND_BMP_STRING:
    case KIND_UNIVERSAL_STRING: {
        uint32_t limit = d.width <= 2 && in_.oneIn(32) ? 0xFFFF : 300;
        uint64_t raw = lengthField(d.width, limit);
        std::memcpy(data, &raw, bytesRead(d.width));
        uint64_t units = unsignedIn(raw, d.width);
        size_t bytes = k == KIND_BITS_POINTED ? (units + 7) / 8 : units * unitBytes(k);
        uint8_t* at = data + d.dataOffset;
        if (units == 0 && in_.flag()) {
            kit::put<uint32_t>(at, 0);
        } else if (mode == MODE_VALUE && units > 0 && k != KIND_OCTETS_POINTED &&
                   k != KIND_BITS_POINTED && nullReported(t) && in_.oneIn(8)) {
            kit::put<uint32_t>(at, 0);  // the implied alphabet reports it
        } else {
            uint8_t* p = block(bytes);
            if (isCharKind(k))
                chars(p, units, d.tagNumber, unitBytes(k), false);
            else
                garbage(p, bytes);
            kit::put<uint32_t>(at, kit::addr(p));
        }
        break;
    }
    case KIND_BITS_INLINE:
    case KIND_OCTETS_INLINE:
    case KIND_CHARS_INLINE: {
        uint32_t capacity = info_[t].capacity;
        uint64_t raw = lengthField(d.width, capacity);
        std::memcpy(data, &raw, bytesRead(d.width));
        uint64_t units = unsignedIn(raw, d.width);
        size_t bytes = k == KIND_BITS_INLINE ? (units + 7) / 8 : units;
        if (k == KIND_CHARS_INLINE)
            chars(data + d.dataOffset, bytes, d.tagNumber, 1, false);
        else
            garbage(data + d.dataOffset, bytes);
        break;
    }
    case KIND_CHARS_FIXED:
        chars(data, static_cast<size_t>(d.fixedSize), d.tagNumber, 1, false);
        break;
    case KIND_CHARS_NUL: {
        size_t n = d.valueSize > 0 ? in_.below(d.valueSize) : 0;
        chars(data, n, d.tagNumber, 1, true);
        data[n] = 0;
        break;
    }
    case KIND_OID_INLINE: {
        uint64_t count = in_.below(info_[t].capacity + 1);
        std::memcpy(data, &count, bytesRead(d.width));
        garbage(data + d.dataOffset, count * d.width);
        break;
    }
    case KIND_OID_LIST: {
        uint32_t n = in_.below(5);
        uint8_t* previous = nullptr;
        uint32_t arc = std::max<uint32_t>(d.width, bytesRead(d.width));
        for (uint32_t i = 0; i < n; i++) {
            uint8_t* node = block(4 + arc);
            garbage(node + 4, arc);
            kit::put<uint32_t>(previous ? previous : data, kit::addr(node));
            previous = node;
        }
        if (n == 0) kit::put<uint32_t>(data, 0);
        break;
    }
    case KIND_OID_POINTED: {
        uint64_t count = in_.below(7);
        std::memcpy(data, &count, bytesRead(d.width));
        uint8_t* p = block(count * d.width);
        garbage(p, count * d.width);
        kit::put<uint32_t>(data + d.dataOffset, count == 0 && in_.flag() ? 0 : kit::addr(p));
        break;
    }
    case KIND_OID_ENCODED:
    case KIND_RELATIVE_OID: {
        uint64_t length = in_.below(d.fixedSize == -1 ? 24 : static_cast<uint32_t>(d.fixedSize) + 1);
        std::memcpy(data, &length, bytesRead(d.width));
        if (d.fixedSize == -1) {
            uint8_t* p = block(length);
            garbage(p, length);
            kit::put<uint32_t>(data + d.dataOffset, length == 0 && in_.flag() ? 0 : kit::addr(p));
        } else {
            garbage(data + d.dataOffset, length);
        }
        break;
    }
    case KIND_OPEN_TYPE: {
        OpenTypeValue v{};
        const uint32_t pdus[] = {0, 1, 2, 3, 0, 5};
        v.pduNum = in_.oneIn(5) ? in_.u32() : in_.pick(pdus);
        // An encoding as the host's codecs make it: the PDU number, then
        // the value's bytes; or one of another PDU, or shorter than that.
        const uint32_t lengths[] = {0, 0, 8, 2, 4, 12};
        v.length = in_.pick(lengths);
        if (in_.flag() || (v.length && !in_.oneIn(6))) {
            uint8_t* enc = block(v.length);
            garbage(enc, v.length);
            if (v.length >= 4 && in_.flag()) kit::put<uint32_t>(enc, v.pduNum);
            v.encoded = enc;
        }
        if (in_.flag()) {
            uint8_t* dec = block(16);
            garbage(dec, 16);
            v.decoded = dec;
        }
        std::memcpy(data, &v, sizeof v);
        c_.openTypes.push_back(reinterpret_cast<OpenTypeValue*>(data));
        break;
    }
    default:
        garbage(data, d.valueSize);
        break;
    }
    // (The lexicon of kind 24 holds addresses of whole strings; newData
    // keeps it.)
    if (mode == MODE_COMPLETE && k != KIND_CHARS_NUL && d.valueSize <= 64)
        lex.emplace_back(data, data + d.valueSize);
}

// --- the host --------------------------------------------------------------------

void Generator::hostSetup() {
    HostSetup& h = c_.host;
    const int32_t operations[] = {0, 1, 2, 2};
    h.operation = opt_.sharedValue ? 2 : in_.pick(operations);
    if (in_.below(3) != 0) h.runFlags |= RUN_CONVERT;
    if (in_.oneIn(4)) h.runFlags |= RUN_KEEP_ENCODING;
    if (in_.oneIn(4)) h.runFlags |= RUN_KEEP_ENCODING_2;
    if (in_.oneIn(4)) h.runFlags |= RUN_HOST_MANAGED;
    if (in_.oneIn(8)) h.runFlags |= in_.u32();
    const uint32_t rules[] = {0, 1, 2, 3, 0xFFFFFFFFu};
    h.encodingRules = in_.pick(rules);
    if (in_.oneIn(3)) h.entryFlags |= ENTRY_TYPE_INDEX;
    if (in_.oneIn(8)) h.entryFlags |= static_cast<uint8_t>(in_.u8() & ~ENTRY_TYPE_INDEX);
    if (in_.flag()) h.hostFlags |= HOST_OBJECT_SET_FLAGS_VALID;
    if (in_.oneIn(8)) h.hostFlags |= static_cast<uint8_t>(in_.u8() & ~HOST_OBJECT_SET_FLAGS_VALID);
    const int32_t kinds[] = {FRAME_ROOT, FRAME_ROOT, FRAME_TYPE, FRAME_ELEMENTS, FRAME_STANDIN};
    h.frameKind = in_.pick(kinds);
    h.frameName = in_.oneIn(2) ? in_.u32() : 0;
    h.frameOrdinal = static_cast<int32_t>(in_.below(5));
    h.shadowMapping = in_.oneIn(3);
    h.memoryFunctions = !in_.oneIn(10);
    h.hostManagedStorage = in_.oneIn(4);
    if (in_.oneIn(5)) h.encodeResult = static_cast<int32_t>(in_.u32() | 1u);
    if (in_.oneIn(5)) h.decodeResult = static_cast<int32_t>(in_.u32() | 1u);
    if (in_.flag()) {
        uint8_t* decoded = block(16);
        garbage(decoded, 16);
        h.decodeOutput = decoded;
    }
    h.encodeOutput.resize(in_.below(9));
    in_.fill(h.encodeOutput.data(), h.encodeOutput.size());
    const uint32_t counters[] = {1, 1, 2, 1000, 0xFFFFFFF0u};
    h.relationCounter = in_.pick(counters);
    h.errCode = 0;  // what a fresh HostEnv holds; a report of 0 is a stale code
    h.errInt = in_.oneIn(3) ? static_cast<int64_t>(in_.u64()) : in_.below(5);

    // The object sets, laid out now that every record exists.
    if (!sets_.empty() && !in_.oneIn(8)) {
        uint8_t* entries = block(sizeof(ObjectSetEntry) * sets_.size());
        uint8_t* flags = block(2 * sets_.size());
        for (size_t n = 0; n < sets_.size(); n++) {
            const ObjectSetBuild& b = sets_[n];
            const ObjectNode* first = nullptr;
            if (!b.objects.empty()) {
                uint8_t* nodes = block(sizeof(ObjectNode) * b.objects.size());
                ObjectNode* node = reinterpret_cast<ObjectNode*>(nodes);
                for (size_t i = 0; i < b.objects.size(); i++) {
                    node[i].object = b.objects[i];
                    node[i].next = i + 1 < b.objects.size() ? &node[i + 1] : nullptr;
                }
                first = node;
            }
            ObjectSetEntry e{};
            e.first = first;
            e.hostWords[0] = in_.u32();
            std::memcpy(entries + n * sizeof e, &e, sizeof e);
            uint16_t f = static_cast<uint16_t>((in_.u16() & ~OBJECT_SET_EXTENSIBLE) |
                                               (b.extensible ? OBJECT_SET_EXTENSIBLE : 0));
            kit::put<uint16_t>(flags + 2 * n, f);
        }
        h.objectSets = reinterpret_cast<const ObjectSetEntry*>(entries);
        h.objectSetFlags = reinterpret_cast<const uint16_t*>(flags);
    }
}

void Generator::census() {
    const SchemaTables* t = s_.tables();
    for (size_t i = 0; i < s_.typeCount(); i++) c_.representationKinds.insert(t->types[i].kind);
    for (size_t i = 0; i < s_.entryCount(); i++) {
        c_.constraintKinds.insert(static_cast<int8_t>(t->constraints[i].kind));
        if (static_cast<int8_t>(t->constraints[i].link) >= LINK_EXCEPT) c_.hasExclusion = true;
    }
}

void Generator::run() {
    c_.top = genType(0);
    hostSetup();
    uint32_t before = in_.below(3);
    for (uint32_t i = 0; i < before; i++)
        s_.pdu(static_cast<uint16_t>(in_.below(static_cast<uint32_t>(s_.typeCount()))));
    uint16_t pdu = s_.pdu(c_.top);
    s_.pdu(static_cast<uint16_t>(in_.below(static_cast<uint32_t>(s_.typeCount()))));
    c_.number = (c_.host.entryFlags & ENTRY_TYPE_INDEX) ? c_.top : pdu;
    uint8_t* slot = block(std::max<uint32_t>(slotSize(c_.top), 1));
    fillSlot(c_.top, slot, MODE_VALUE);
    c_.value = slot;
    census();
}

}  // namespace

std::unique_ptr<Case> generateCase(const uint8_t* data, size_t size, const GenerateOptions& opt) {
    std::unique_ptr<Case> c(new Case);
    Bytes in(data, size);
    Generator g(in, *c, opt);
    g.run();
    return c;
}

std::unique_ptr<Case> generateCase(const uint8_t* data, size_t size) {
    return generateCase(data, size, GenerateOptions{});
}

}  // namespace fuzz
