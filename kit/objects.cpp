#include "objects.h"

#include <stdexcept>

namespace kit {

uint16_t ObjectSets::add(const std::vector<const void*>& objects, bool extensible) {
    const ObjectNode* next = nullptr;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        next = arena_.make(ObjectNode{next, *it});
    firsts_.push_back(next);
    flags_.push_back(extensible ? OBJECT_SET_EXTENSIBLE : 0);
    return static_cast<uint16_t>(firsts_.size() - 1);
}

void ObjectSets::install(HostEnv& env, bool flagsValid) {
    size_t n = firsts_.empty() ? 1 : firsts_.size();
    auto* table = reinterpret_cast<ObjectSetEntry*>(arena_.alloc(n * sizeof(ObjectSetEntry), 4));
    auto* flags = reinterpret_cast<uint16_t*>(arena_.alloc(n * sizeof(uint16_t), 4));
    for (size_t i = 0; i < firsts_.size(); i++) {
        table[i].first = firsts_[i];
        flags[i] = flags_[i];
    }
    env.objectSets = table;
    env.objectSetFlags = flags;
    if (flagsValid)
        env.hostFlags |= HOST_OBJECT_SET_FLAGS_VALID;
    else
        env.hostFlags &= static_cast<uint8_t>(~HOST_OBJECT_SET_FLAGS_VALID);
}

uint16_t openType(Schema& s, uint8_t flags) {
    TypeDesc t{};
    t.kind = KIND_OPEN_TYPE;
    t.valueSize = sizeof(OpenTypeValue);
    t.width = 4;
    t.flags = flags;
    return s.add(t);
}

OpenTypeValue* openTypeValue(Arena& arena, uint32_t pduNum, void* decoded, const void* encoded,
                             uint32_t length) {
    return arena.make(OpenTypeValue{pduNum, length, const_cast<void*>(encoded), decoded});
}

uint16_t relate(Schema& s, uint16_t type, uint32_t objectField, uint16_t set,
                const std::vector<KeyRef>& references) {
    if (references.empty()) throw std::invalid_argument("a relation needs a key reference");
    uint16_t target = s.list({table(objectField, set)});
    std::vector<Entry> list;
    for (size_t i = 0; i < references.size(); i++) {
        const KeyRef& r = references[i];
        uint8_t kind = r.scoped ? CONSTRAINT_KEY_SCOPE : CONSTRAINT_KEY_OWNER;
        uint8_t link = i + 1 < references.size() ? LINK_INTERSECTION : LINK_LAST;
        list.push_back(Entry{kind, (r.objectField << 16) | (r.component & 0xFFFF), link});
    }
    uint16_t first = s.list(list);
    return s.constrain(type,
                       {Entry{CONSTRAINT_RELATION, (static_cast<uint32_t>(target) << 16) | first}});
}

}  // namespace kit
