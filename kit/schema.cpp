#include "schema.h"

#include <algorithm>

#include <stdexcept>

namespace kit {

namespace {

uint32_t alignUp(uint32_t n, uint32_t a) { return (n + a - 1) / a * a; }

uint32_t alignOf(uint32_t size) {
    if (size >= kAddress) return kAddress;
    if (size >= 4) return 4;
    if (size >= 2) return 2;
    return 1;
}

TypeDesc leaf(int32_t kind, uint16_t width, uint32_t valueSize) {
    TypeDesc t{};
    t.kind = kind;
    t.width = width;
    t.valueSize = valueSize;
    return t;
}

}  // namespace

Schema::Schema() = default;

uint16_t Schema::add(const TypeDesc& t) {
    if (types_.size() >= 0xFFFF) throw std::length_error("too many types");
    types_.push_back(t);
    return static_cast<uint16_t>(types_.size() - 1);
}

uint16_t Schema::pdu(uint16_t type) {
    pdus_.push_back(type);
    return static_cast<uint16_t>(pdus_.size());
}

uint16_t Schema::integer(uint16_t width) { return add(leaf(KIND_INTEGER, width, width ? width : 1)); }
uint16_t Schema::unsignedInteger(uint16_t width) {
    return add(leaf(KIND_UNSIGNED, width, width ? width : 1));
}
uint16_t Schema::boolean() { return add(leaf(KIND_BOOLEAN, 1, 1)); }
uint16_t Schema::real(uint16_t width) { return add(leaf(KIND_REAL, width, width == 4 ? 4 : 8)); }
uint16_t Schema::null() { return add(leaf(KIND_NULL, 0, 1)); }

uint16_t Schema::enumerated(const std::vector<int32_t>& values, uint16_t width, int32_t kind) {
    TypeDesc t = leaf(kind, width, width ? width : 1);
    uint32_t* list = reinterpret_cast<uint32_t*>(arena.alloc(4 * (values.size() + 1)));
    for (size_t i = 0; i < values.size(); i++) list[i] = static_cast<uint32_t>(values[i]);
    t.firstMember = word(static_cast<uint32_t>(values.size()));
    word(addr(list));
    return add(t);
}

uint16_t Schema::charString(int32_t kind, uint32_t tag, uint32_t capacity, uint16_t width) {
    TypeDesc t = leaf(kind, width, 0);
    t.tagNumber = tag;
    switch (kind) {
    case KIND_CHARS_FIXED:
        t.fixedSize = static_cast<int32_t>(capacity);
        t.valueSize = capacity;
        t.width = 0;
        break;
    case KIND_CHARS_INLINE:
        t.dataOffset = static_cast<uint16_t>(width);
        t.valueSize = width + capacity;
        break;
    case KIND_CHARS_NUL:
        t.flags = TYPE_INDIRECT;
        t.valueSize = capacity + 1;
        t.width = 0;
        break;
    default:  // pointed: 25, 53, 54
        t.dataOffset = static_cast<uint16_t>(alignUp(width, kAddress));
        t.valueSize = t.dataOffset + kAddress;
        break;
    }
    return add(t);
}

uint16_t Schema::octets(int32_t kind, uint32_t capacity, uint16_t width) {
    TypeDesc t = leaf(kind, width, 0);
    if (kind == KIND_OCTETS_INLINE || kind == KIND_BITS_INLINE) {
        t.dataOffset = width;
        t.valueSize = width + capacity;
    } else {
        t.dataOffset = static_cast<uint16_t>(alignUp(width, kAddress));
        t.valueSize = t.dataOffset + kAddress;
    }
    return add(t);
}

uint32_t Schema::slotSize(uint16_t type) const { return typeSlotSize(&types_[type]); }

uint16_t Schema::addFields(const std::vector<Component>& components, uint32_t start, bool choice,
                           uint32_t* outEnd, uint16_t* outMaskWidth) {
    uint16_t first = static_cast<uint16_t>(fields_.size());
    uint32_t optional = 0;
    for (const Component& c : components)
        if ((c.flags & FIELD_OPTIONAL) && !(types_[c.type].flags & TYPE_INDIRECT) &&
            c.presenceBit == kAutoBit)
            optional++;
    uint16_t mask = choice ? 0 : optional <= 8 ? 1 : optional <= 16 ? 2 : optional <= 32 ? 4
                                                                      : (optional + 7) / 8;
    if (outMaskWidth) *outMaskWidth = mask;
    uint32_t at = choice ? start : mask;
    uint32_t end = at;
    uint32_t nextBit = 0;
    for (const Component& c : components) {
        FieldDesc f{};
        uint32_t size = slotSize(c.type);
        f.offset = c.offset >= 0 ? c.offset : static_cast<int32_t>(alignUp(at, alignOf(size)));
        f.typeIndex = c.type;
        f.flags = c.flags;
        if (c.presenceBit != kAutoBit)
            f.presenceBit = c.presenceBit;
        else if (types_[c.type].flags & TYPE_INDIRECT)
            f.presenceBit = -1;
        else
            f.presenceBit = (c.flags & FIELD_OPTIONAL) ? static_cast<int16_t>(nextBit++) : 0;
        f.wordIndex = static_cast<uint16_t>(words_.size());
        if (!c.name.empty()) {
            f.flags |= FIELD_NAMED;
            word(nameWord(c.name));
        }
        if (c.defaultValue) {
            f.flags |= FIELD_DEFAULT;
            word(addr(c.defaultValue));
        }
        fields_.push_back(f);
        uint32_t fieldEnd = static_cast<uint32_t>(f.offset) + size;
        if (fieldEnd > end) end = fieldEnd;
        if (!choice) at = fieldEnd;
    }
    *outEnd = end;
    return first;
}

uint16_t Schema::sequence(const std::vector<Component>& components, int32_t kind) {
    TypeDesc t = leaf(kind, 1, 0);
    uint32_t end = 0;
    t.firstMember = addFields(components, 0, false, &end, &t.width);
    t.extent = static_cast<uint32_t>(components.size());
    t.valueSize = alignUp(end ? end : 1, 4);
    return add(t);
}

uint16_t Schema::choice(const std::vector<Component>& alternatives, uint16_t width) {
    TypeDesc t = leaf(KIND_CHOICE, width, 0);
    uint32_t end = 0;
    t.firstMember = addFields(alternatives, alignUp(width ? width : 1, 4), true, &end, nullptr);
    t.extent = static_cast<uint32_t>(alternatives.size());
    t.valueSize = alignUp(end, 4);
    return add(t);
}

uint16_t Schema::sequenceOf(uint16_t element, int32_t kind, uint32_t capacity, uint16_t width) {
    TypeDesc t = leaf(kind, width, 0);
    t.firstMember = element;
    uint32_t size = slotSize(element);
    switch (kind) {
    case KIND_SET_OF_ARRAY:
    case KIND_SEQ_OF_ARRAY:
        t.dataOffset = static_cast<uint16_t>(alignUp(width, alignOf(size)));
        t.extent = size;
        t.valueSize = t.dataOffset + capacity * size;
        break;
    case KIND_SET_OF_POINTED:
    case KIND_SEQ_OF_POINTED:
        t.dataOffset = static_cast<uint16_t>(alignUp(width, kAddress));
        t.extent = size;
        t.valueSize = t.dataOffset + kAddress;
        break;
    default:  // lists: the value is the first node's address
        t.dataOffset = (kind == KIND_SET_OF_DLIST || kind == KIND_SEQ_OF_DLIST) ? 2 * kAddress
                                                                                : kAddress;
        t.extent = size;
        t.valueSize = kAddress;
        t.width = 0;
        break;
    }
    return add(t);
}

int32_t Schema::offsetOf(uint16_t type, uint32_t j) const {
    return fields_[types_[type].firstMember + j].offset;
}

uint16_t Schema::word(AddressWord w) {
    if (words_.size() >= 0xFFFF) throw std::length_error("too many words");
    words_.push_back(w);
    return static_cast<uint16_t>(words_.size() - 1);
}

uint32_t Schema::nameWord(const std::string& name) {
    names_.push_back(name);
    return static_cast<uint32_t>(names_.size());
}

std::string Schema::nameOf(uint32_t word) const {
    if (word == 0 || word > names_.size()) return "";
    return names_[word - 1];
}

uint16_t Schema::list(const std::vector<Entry>& entries) {
    if (entries.empty()) throw std::invalid_argument("a constraint list needs an entry");
    if (constraints_.size() + entries.size() > 0x10000) throw std::length_error("too many entries");
    uint16_t first = static_cast<uint16_t>(constraints_.size());
    for (const Entry& e : entries) constraints_.push_back(ConstraintEntry{e.link, e.kind, 0, e.param});
    return first;
}

uint16_t Schema::constrain(uint16_t type, const std::vector<Entry>& entries) {
    uint16_t first = list(entries);
    types_[type].firstConstraint = first;
    types_[type].flags |= TYPE_CONSTRAINED;
    return first;
}

uint16_t Schema::rules(const std::vector<PresenceRule>& rules) {
    uint16_t first = static_cast<uint16_t>(rules_.size());
    rules_.insert(rules_.end(), rules.begin(), rules.end());
    return first;
}

uint8_t* Schema::value(uint16_t type) {
    // Exactly the value's storage: its data, or the pointer or first link
    // that an indirect or list-form value is held by, whichever is larger
    // (tests lay out both in the block).
    return arena.alloc(std::max(types_[type].valueSize, slotSize(type)));
}

const SchemaTables* Schema::tables() {
    tables_.pduTypes = pdus_.data();
    tables_.types = types_.data();
    tables_.fields = fields_.data();
    tables_.words = words_.data();
    tables_.constraints = constraints_.data();
    tables_.presenceRules = rules_.data();
    return &tables_;
}

void setPresenceBit(void* mask, uint32_t bit, uint32_t width) {
    uint8_t* m = static_cast<uint8_t*>(mask);
    switch (width) {
    case 1:
        m[0] |= static_cast<uint8_t>(0x80u >> bit);
        break;
    case 2:
        put<uint16_t>(m, static_cast<uint16_t>(get<uint16_t>(m) | (0x8000u >> bit)));
        break;
    case 4:
        put<uint32_t>(m, get<uint32_t>(m) | (0x80000000u >> bit));
        break;
    default:
        m[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        break;
    }
}

void* makeList(Arena& arena, const std::vector<const void*>& elements, uint32_t elementSize,
               uint32_t linkWords) {
    void* first = nullptr;
    uint8_t* previous = nullptr;
    for (const void* e : elements) {
        uint8_t* node = arena.alloc(kAddress * linkWords + elementSize);
        std::memcpy(node + kAddress * linkWords, e, elementSize);
        if (linkWords > 1) put<AddressWord>(node + kAddress, addr(previous));
        if (previous)
            put<AddressWord>(previous, addr(node));
        else
            first = node;
        previous = node;
    }
    return first;
}

}  // namespace kit
