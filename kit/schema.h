// Builders: schema tables and values laid out in memory with stable
// addresses, so that a test reads like the schema it exercises:
//
//   kit::Schema s;
//   uint16_t small = s.integer(4);
//   s.constrain(small, {kit::range(s.bounds(0, 10, 4))});
//   uint16_t seq = s.sequence({{"a", small}});
//   int pdu = s.pdu(seq);
//   uint8_t* v = s.value(seq);
//   kit::put<int32_t>(v + s.offsetOf(seq, 0), 11);
//
// Types get automatic layouts (components aligned after the presence
// bitmask, counts and lengths before their data) unless a Component or a
// TypeDesc says otherwise; any TypeDesc can also be added as it stands.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <valchek/valchek.h>

#include "arena.h"

namespace kit {

// One ConstraintEntry as a builder writes it.
struct Entry {
    uint8_t kind;
    AddressWord param = 0;
    uint8_t link = LINK_LAST;
};

inline Entry entry(uint8_t kind, AddressWord param = 0, uint8_t link = LINK_LAST) {
    return Entry{kind, param, link};
}
inline Entry range(AddressWord bounds, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_RANGE, bounds, link};
}
inline Entry single(AddressWord value, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_SINGLE_VALUE, value, link};
}
inline Entry nested(AddressWord first, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_NESTED, first, link};
}
inline Entry typeRef(uint16_t type, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_TYPE_REF, type, link};
}
inline Entry size(uint32_t firstSizeEntry, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_SIZE, firstSizeEntry, link};
}
inline Entry user(UserConstraintFn fn, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_USER, addr(reinterpret_cast<const void*>(fn)), link};
}

constexpr int16_t kAutoBit = INT16_MIN;

struct Component {
    std::string name;                 // "" for no name word
    uint16_t type = 0;
    uint8_t flags = 0;                // FIELD_*; FIELD_NAMED follows from name
    int16_t presenceBit = kAutoBit;   // auto: the next bit when optional and not
                                      // held by pointer (indirect type: -1)
    int32_t offset = -1;              // -1: laid out after the previous one
    const void* defaultValue = nullptr; // DEFAULT data (sets FIELD_DEFAULT)
};

class Schema {
public:
    Schema();
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    Arena arena;

    // --- types -----------------------------------------------------------
    uint16_t add(const TypeDesc& t);
    TypeDesc& type(uint16_t index) { return types_[index]; }
    const FieldDesc& field(uint32_t index) const { return fields_[index]; }
    uint16_t pdu(uint16_t type);  // the PDU number, from 1

    uint16_t integer(uint16_t width = 4);
    uint16_t unsignedInteger(uint16_t width = 4);
    uint16_t boolean();
    uint16_t real(uint16_t width = 8);
    uint16_t null();
    uint16_t enumerated(const std::vector<int32_t>& values, uint16_t width = 4,
                        int32_t kind = KIND_ENUMERATED);
    // Character strings: kind 22 (capacity = fixedSize), 23 (inline, room for
    // capacity characters), 24 (NUL-terminated, indirect) or 25 (pointed).
    uint16_t charString(int32_t kind, uint32_t tag, uint32_t capacity = 64, uint16_t width = 2);
    // Octet strings: kind 20 (pointed) or 21 (inline, capacity bytes).
    uint16_t octets(int32_t kind = KIND_OCTETS_POINTED, uint32_t capacity = 64, uint16_t width = 2);
    uint16_t sequence(const std::vector<Component>& components, int32_t kind = KIND_SEQUENCE);
    uint16_t choice(const std::vector<Component>& alternatives, uint16_t width = 4);
    // SET OF / SEQUENCE OF: array kinds (14, 17) hold room for `capacity`
    // elements inline; pointed (16, 19) and list kinds (15, 18, 47, 48)
    // hold the elements elsewhere.
    uint16_t sequenceOf(uint16_t element, int32_t kind = KIND_SEQ_OF_LIST, uint32_t capacity = 8,
                        uint16_t width = 4);

    // The bytes a value of `type` takes as a component or element.
    uint32_t slotSize(uint16_t type) const;
    // The offset of component j of a SET, SEQUENCE or CHOICE.
    int32_t offsetOf(uint16_t type, uint32_t j) const;
    uint32_t fieldIndex(uint16_t type, uint32_t j) const { return types_[type].firstMember + j; }

    // --- words and names ----------------------------------------------------
    uint16_t word(AddressWord w);
    // An opaque name word for frames; nameOf turns it back into the name.
    uint32_t nameWord(const std::string& name);
    std::string nameOf(uint32_t word) const;

    // --- constraints -----------------------------------------------------------
    // Appends a list; returns the index of its first entry.
    uint16_t list(const std::vector<Entry>& entries);
    // Gives `type` the list as its own constraint list.
    uint16_t constrain(uint16_t type, const std::vector<Entry>& entries);
    uint16_t rules(const std::vector<PresenceRule>& rules);
    AddressWord bounds(int64_t lo, int64_t hi, uint32_t width) {
        return addr(arena.pair(lo, hi, width));
    }
    AddressWord number(int64_t v, uint32_t width) { return addr(arena.number(v, width)); }
    uint16_t entryCount() const { return static_cast<uint16_t>(constraints_.size()); }
    // Record counts of the tables as they stand (types, fields, words, rules).
    size_t typeCount() const { return types_.size(); }
    size_t fieldCount() const { return fields_.size(); }
    size_t wordCount() const { return words_.size(); }
    size_t ruleCount() const { return rules_.size(); }
    ConstraintEntry& constraint(uint32_t index) { return constraints_[index]; }

    // --- values -------------------------------------------------------------------
    // A zeroed value block of exactly the type's storage (see schema.cpp).
    uint8_t* value(uint16_t type);

    // The tables as they stand; valid until the next change.
    const SchemaTables* tables();

private:
    std::vector<TypeDesc> types_;
    std::vector<FieldDesc> fields_;
    std::vector<AddressWord> words_;
    std::vector<ConstraintEntry> constraints_;
    std::vector<PresenceRule> rules_;
    std::vector<uint16_t> pdus_;
    std::deque<std::string> names_;
    SchemaTables tables_{};

    uint16_t addFields(const std::vector<Component>& components, uint32_t start, bool choice,
                       uint32_t* outEnd, uint16_t* outMaskWidth);
};

// Writes a number into a value at `at`.
template <class T>
inline void put(void* at, T v) {
    std::memcpy(at, &v, sizeof v);
}
template <class T>
inline T get(const void* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Sets presence bit `bit` of a bitmask of `width` bytes (numbered from the
// most significant end, like the checker reads it).
void setPresenceBit(void* mask, uint32_t bit, uint32_t width);

// A linked list of elements (each `elementSize` bytes copied from data), in
// nodes of `linkWords` link words (1 for kinds 15 and 18, 2 for 47 and 48).
// Returns the first node, null for none.
void* makeList(Arena& arena, const std::vector<const void*>& elements, uint32_t elementSize,
               uint32_t linkWords = 1);

}  // namespace kit
