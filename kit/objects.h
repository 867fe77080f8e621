// Builders for what table constraints, component relations and contents
// constraints read: the host's object sets, open-type values, and the
// constraint entries of kinds 16 to 21.
//
//   kit::ObjectSets sets(s.arena);
//   uint8_t* object = s.value(cls);            // laid out like a value
//   kit::put<int32_t>(object + s.offsetOf(cls, 0), 1);
//   uint16_t set = sets.add({object, nullptr}); // a null object record
//   sets.install(host.env());
#pragma once

#include <cstdint>
#include <vector>

#include <valchek/valchek.h>

#include "arena.h"
#include "schema.h"

namespace kit {

// The host's object-set table (ObjectSetEntry per set, ObjectNode lists)
// and its flag words. Sets are numbered from 0 in the order they are added.
class ObjectSets {
public:
    explicit ObjectSets(Arena& arena) : arena_(arena) {}

    // A set of the given object records, in list order; null records are
    // kept as nodes whose object is null. An empty list is an empty set.
    uint16_t add(const std::vector<const void*>& objects, bool extensible = false);

    // Points `env` at the table: objectSets, objectSetFlags and the
    // objectSetFlagsValid bit as `flagsValid` says.
    void install(HostEnv& env, bool flagsValid = true);

    const ObjectNode* first(uint16_t set) const { return firsts_[set]; }

private:
    Arena& arena_;
    std::vector<const ObjectNode*> firsts_;
    std::vector<uint16_t> flags_;
};

// An open type (kind 51): an OpenTypeValue of 16 bytes.
uint16_t openType(Schema& s, uint8_t flags = 0);

// An OpenTypeValue at a stable address.
OpenTypeValue* openTypeValue(Arena& arena, uint32_t pduNum, void* decoded = nullptr,
                             const void* encoded = nullptr, uint32_t length = 0);

// Kind 16: the value equals field `keyField` (a FieldDesc index) of an
// object of set `set`. Also the layout of a relation's target entry.
inline Entry table(uint32_t keyField, uint16_t set, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_TABLE, (static_cast<uint32_t>(set) << 16) | (keyField & 0xFFFF), link};
}

// Kind 21: the contained value is of PDU `pdu`.
inline Entry contents(uint32_t pdu, uint8_t link = LINK_LAST) {
    return Entry{CONSTRAINT_CONTENTS, pdu, link};
}

// One key reference of a component relation: key component `component`
// (a FieldDesc index of the value) must equal `objectField` (a FieldDesc
// index of the object records); resolved in the current relation scope
// when `scoped` (kind 19), else in the owner's context (kind 18).
struct KeyRef {
    uint32_t component;
    uint32_t objectField;
    bool scoped = false;
};

// Gives `type` a component relation as the first entry of its own list:
// its value is field `objectField` of the object of set `set` that matches
// every reference. Returns the index of the kind-17 entry.
uint16_t relate(Schema& s, uint16_t type, uint32_t objectField, uint16_t set,
                const std::vector<KeyRef>& references);

}  // namespace kit
