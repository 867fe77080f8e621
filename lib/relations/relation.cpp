#include "relation.h"

#include "../constraints/interpreter.h"
#include "../host/memory.h"
#include "../host/place.h"
#include "../host/report.h"
#include "../schema/access.h"
#include "contents.h"
#include "context.h"
#include "object_set.h"

namespace {

// What a kind-17 entry names: its key reference list, and through the entry
// of the kind-16 layout the object field and the object set.
struct RelationTarget {
    uint32_t firstReference;  // index of the first key reference entry
    const FieldDesc* field;   // the object field of the constrained component
    uint32_t setNumber;       // index into HostEnv.objectSets
};

RelationTarget relationTarget(const SchemaTables* tables, uint32_t entryIndex) {
    uint32_t param = tables->constraints[entryIndex].param;
    uint32_t keyParam = tables->constraints[param >> 16].param;
    return RelationTarget{param & 0xFFFF, &tables->fields[keyParam & 0xFFFF], keyParam >> 16};
}

// Copies the location chain from `frame` outwards, one host block per frame.
// Each copy ends the chain when it is made and is linked to the pending
// check at once, so a failed allocation leaves a chain the host can free.
void copyLocation(HostEnv* env, uint32_t pending, const CheckFrame* frame) {
    CheckFrame* last = nullptr;
    for (const CheckFrame* f = frame; f; f = f->parent) {
        CheckFrame* copy = (CheckFrame*)hostAllocRequired(env, sizeof(CheckFrame));
        *copy = *f;
        copy->parent = nullptr;
        if (last) {
            last->parent = copy;
        } else {
            ((PendingRelation*)lockRecord(env, pending))->location = copy;
            unlockRecord(env, pending);
        }
        last = copy;
    }
}

// One RelationItem per key reference entry, in entry order, each appended
// to the pending check's references as soon as it exists. A kind-19
// reference resolves in the scope open now; any other in the context.
void recordReferences(HostEnv* env, const SchemaTables* tables, uint32_t pending,
                      uint32_t firstEntry, uint32_t contextId) {
    uint32_t scopeId = env->relationScope != 0 ? env->relationScope : contextId;
    uint32_t last = 0;
    for (uint32_t k = firstEntry;; k++) {
        const ConstraintEntry* e = &tables->constraints[k];
        uint32_t handle = allocateRecord(env, sizeof(RelationItem));
        RelationItem* item = (RelationItem*)lockRecord(env, handle);
        item->next = 0;
        item->fieldIndex = (uint16_t)(e->param & 0xFFFF);
        item->padding = 0;
        item->value = nullptr;
        item->scopeId = (int8_t)e->kind == CONSTRAINT_KEY_SCOPE ? scopeId : contextId;
        unlockRecord(env, handle);
        if (last) {
            ((RelationItem*)lockRecord(env, last))->next = handle;
            unlockRecord(env, last);
        } else {
            ((PendingRelation*)lockRecord(env, pending))->references = handle;
            unlockRecord(env, pending);
        }
        last = handle;
        if (e->link == LINK_LAST) break;
    }
}

// Gives each reference the value of the newest key item registered under
// the same component and scope; a reference without one stays null.
void resolveReferences(HostEnv* env, uint32_t reference, uint32_t keyItems) {
    while (reference) {
        RelationItem* r = (RelationItem*)lockRecord(env, reference);
        for (uint32_t k = keyItems; k;) {
            const RelationItem* item = (const RelationItem*)lockRecord(env, k);
            bool same = item->fieldIndex == r->fieldIndex && item->scopeId == r->scopeId;
            void* value = item->value;
            uint32_t next = item->next;
            unlockRecord(env, k);
            if (same) {
                r->value = value;
                break;
            }
            k = next;
        }
        uint32_t next = r->next;
        unlockRecord(env, reference);
        reference = next;
    }
}

void releaseItems(HostEnv* env, uint32_t item) {
    while (item) {
        uint32_t next = ((const RelationItem*)lockRecord(env, item))->next;
        releaseRecord(env, item);
        item = next;
    }
}

void releaseLocation(HostEnv* env, CheckFrame* copy) {
    while (copy) {
        CheckFrame* parent = copy->parent;
        hostFree(env, copy);
        copy = parent;
    }
}

// The pending check under way: the front record of the innermost context,
// when its locked address is what curIndex holds. Anything else in
// curIndex (a type index, when the entry is reached through another type's
// list) names no pending check.
PendingRelation* pendingUnderCheck(HostEnv* env) {
    uint32_t context = env->relationContexts;
    if (!context) return nullptr;
    uint32_t front = ((const RelationContext*)lockRecord(env, context))->pendingChecks;
    unlockRecord(env, context);
    if (!front) return nullptr;
    void* record = lockRecord(env, front);
    unlockRecord(env, front);
    return (AddressWord)record == env->curIndex ? (PendingRelation*)record : nullptr;
}

// The type number an object gives its open-type field.
uint32_t objectTypeNumber(const uint8_t* object, const FieldDesc* field) {
    return (uint32_t)readUnsigned(object + field->offset, 2);
}

bool isEmptyOpenType(const OpenTypeValue* v) {
    return v->pduNum == 0 && v->decoded == nullptr;
}

// A value that is not an open type: the object must match the references
// and hold the value itself in its field.
bool findValueObject(HostEnv* env, const SchemaTables* tables, const TypeDesc* type,
                     const PendingRelation* pending, const RelationTarget& target,
                     CheckFrame* frame) {
    for (const ObjectNode* node = env->objectSets[target.setNumber].first; node;
         node = node->next) {
        const uint8_t* object = (const uint8_t*)node->object;
        if (!object) continue;
        if (!matchReferences(tables, target.firstReference, object, pending->references, frame))
            continue;
        const uint8_t* field = object + target.field->offset;
        if (type->flags & TYPE_INDIRECT) field = readPointer(field);
        if (matchKeyValue(field, (const uint8_t*)pending->value, type, env)) return true;
    }
    return false;
}

// The matching object fixes the open type: the decoding side learns its
// PDU number, and the value is converted with the recorded location
// current, so that a report made meanwhile names the component.
void fixOpenType(HostEnv* env, const SchemaTables* tables, const TypeDesc* type,
                 const PendingRelation* pending, OpenTypeValue* v, const uint8_t* object,
                 const FieldDesc* field) {
    if (env->operation == 1) v->pduNum = objectTypeNumber(object, field);
    if (!(env->runFlags & RUN_CONVERT)) return;
    CheckFrame* current = env->currentFrame;
    if (pending->location) env->currentFrame = pending->location;
    convertOpenType(env, tables, v, type);
    env->currentFrame = current;
}

// An open type: the object must match the references; outside operation 1
// a decoded value must also be of the object's type.
bool findOpenTypeObject(HostEnv* env, const SchemaTables* tables, const TypeDesc* type,
                        const PendingRelation* pending, const RelationTarget& target,
                        bool extensible, CheckFrame* frame) {
    OpenTypeValue* v = (OpenTypeValue*)pending->value;
    bool decodingSide = env->operation == 1;
    for (const ObjectNode* node = env->objectSets[target.setNumber].first; node;
         node = node->next) {
        const uint8_t* object = (const uint8_t*)node->object;
        bool match = object && matchReferences(tables, target.firstReference, object,
                                               pending->references, frame);
        if (match && !decodingSide) {
            // Nothing to compare yet, or an encoding whose type is the
            // encoder's business: the value is taken as it stands.
            if (isEmptyOpenType(v) || holdsEncoding(v)) return true;
            if (v->decoded && v->pduNum != objectTypeNumber(object, target.field)) match = false;
        }
        // A decoded value of a type outside an extensible set.
        if (!match && !node->next && !decodingSide && extensible && v->pduNum != 0 && v->decoded)
            match = true;
        if (match) {
            fixOpenType(env, tables, type, pending, v, object, target.field);
            return true;
        }
    }
    return false;
}

}  // namespace

bool recordRelation(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                    uint8_t* value, CheckFrame* frame) {
    HostEnv* env = frame->env;
    uint32_t context = env->relationContexts;
    if (!context) return true;
    if (type->flags & TYPE_INDIRECT) value = readPointer(value);

    uint32_t pending = allocateRecord(env, sizeof(PendingRelation));
    PendingRelation* p = (PendingRelation*)lockRecord(env, pending);
    p->typeRef = (uint16_t)env->curIndex;
    p->padding = 0;
    p->value = value;
    p->references = 0;
    p->location = nullptr;
    p->mode = env->curMode;
    p->padding2[0] = p->padding2[1] = p->padding2[2] = 0;
    RelationContext* c = (RelationContext*)lockRecord(env, context);
    p->next = c->pendingChecks;
    c->pendingChecks = pending;
    uint32_t contextId = c->contextId;
    unlockRecord(env, context);
    unlockRecord(env, pending);

    // The enclosing frames name this component only now: they move on as the
    // walk goes on, so the report of the deferred check needs a copy.
    if (env->operation != 2) copyLocation(env, pending, frame);
    recordReferences(env, tables, pending, relationTarget(tables, entryIndex).firstReference,
                     contextId);
    return true;
}

bool matchReferences(const SchemaTables* tables, uint32_t firstReferenceEntry,
                     const uint8_t* objectRecord, uint32_t firstReference, CheckFrame* frame) {
    HostEnv* env = frame->env;
    // Each entry's field is located from the previous entry's field, not
    // from the record: the schema compiler lays the offsets out that way.
    const uint8_t* position = objectRecord;
    uint32_t reference = firstReference;
    for (uint32_t k = firstReferenceEntry;; k++) {
        if (!reference) return false;
        const RelationItem* item = (const RelationItem*)lockRecord(env, reference);
        const uint8_t* referenced = (const uint8_t*)item->value;
        uint32_t next = item->next;
        unlockRecord(env, reference);
        if (!referenced) return false;

        const ConstraintEntry* e = &tables->constraints[k];
        const FieldDesc* field = &tables->fields[(uint32_t)e->param >> 16];
        const TypeDesc* fieldType = &tables->types[field->typeIndex];
        position += field->offset;
        if (fieldType->flags & TYPE_INDIRECT) {
            position = readPointer(position);
            referenced = readPointer(referenced);
        }
        if (!matchKeyValue(position, referenced, fieldType, env)) return false;
        if (e->link == LINK_LAST) return true;
        reference = next;
    }
}

bool checkRelation(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame) {
    HostEnv* env = frame->env;
    if (!env->objectSets) return true;
    PendingRelation* pending = pendingUnderCheck(env);
    if (!pending) return true;
    bool located = env->operation != 2 && pending->location;
    if (!pending->value) {
        // A null pointer behind an indirect component: nothing to compare.
        if (located) env->currentFrame = pending->location;
        reportNullValue(env);
    }

    RelationTarget target = relationTarget(tables, type->firstConstraint);
    bool extensible = isExtensibleSet(env, target.setNumber);
    bool openType = type->kind == KIND_OPEN_TYPE;
    bool matched = openType
                       ? findOpenTypeObject(env, tables, type, pending, target, extensible, frame)
                       : findValueObject(env, tables, type, pending, target, frame);
    if (!matched && extensible) {
        // The decoding side cannot tell the type of a value from outside
        // the set: it is left undecoded.
        if (openType && env->operation == 1) {
            OpenTypeValue* v = (OpenTypeValue*)pending->value;
            v->pduNum = 0;
            v->decoded = nullptr;
        }
        matched = true;
    }

    env->errArg = nullptr;
    env->errCode = ERR_RELATION;
    if (!matched && located) env->currentFrame = pending->location;
    return matched;
}

void runDeferredRelations(const SchemaTables* tables, const TypeDesc*, CheckFrame* ownerFrame) {
    HostEnv* env = ownerFrame->env;
    CheckPlace saved = savePlace(env);
    uint32_t context = env->relationContexts;

    for (;;) {
        const RelationContext* c = (const RelationContext*)lockRecord(env, context);
        uint32_t pending = c->pendingChecks;
        uint32_t keyItems = c->keyItems;
        unlockRecord(env, context);
        if (!pending) break;

        // The record stays locked while it is checked: its address is how
        // checkRelation finds it.
        PendingRelation* p = (PendingRelation*)lockRecord(env, pending);
        resolveReferences(env, p->references, keyItems);
        const TypeDesc* constrained = p->mode == MODE_COMPONENT
                                          ? &tables->types[tables->fields[p->typeRef].typeIndex]
                                          : &tables->types[p->typeRef];
        env->quiet = 0;
        env->curIndex = (AddressWord)p;
        evalConstraints(tables, constrained, ownerFrame, constrained->firstConstraint);
        env->currentFrame = ownerFrame;

        // Unlinked before it is freed, so the context never leads to a
        // released record.
        uint32_t next = p->next;
        uint32_t references = p->references;
        CheckFrame* location = p->location;
        RelationContext* w = (RelationContext*)lockRecord(env, context);
        w->pendingChecks = next;
        unlockRecord(env, context);
        releaseItems(env, references);
        releaseLocation(env, location);
        releaseRecord(env, pending);
    }
    closeRelationContext(env);

    restorePlace(env, saved);
}
