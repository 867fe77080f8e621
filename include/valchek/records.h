/* Records that pass between the library and the host outside the schema
 * tables: open-type values, the host's object-set table, release nodes, and
 * the relation records the library lays out in host memory (reached by
 * handle, read and written only between lock and unlock). */
#ifndef VALCHEK_HOST_RECORDS_H
#define VALCHEK_HOST_RECORDS_H

#include "abi.h"
#include "frame.h"

/* An open type or contained value in memory (representation kind 51).
 *   0 pduNum  4 length  8 encoded  12 decoded
 * It holds an encoding when both `encoded` and `length` are non-zero. */
typedef struct OpenTypeValue {
    uint32_t pduNum;  /* PDU number of the contained type; 0 = none */
    uint32_t length;  /* length of the encoding in bytes */
    void* encoded;    /* the encoding, or null */
    void* decoded;    /* the decoded value, or null */
} OpenTypeValue;

VALCHEK_SIZE(OpenTypeValue, 16);
VALCHEK_AT(OpenTypeValue, pduNum, 0);
VALCHEK_AT(OpenTypeValue, length, 4);
VALCHEK_AT(OpenTypeValue, encoded, 8);
VALCHEK_AT(OpenTypeValue, decoded, 12);
VALCHEK_SIZE64(OpenTypeValue, 24);
VALCHEK_AT64(OpenTypeValue, pduNum, 0);
VALCHEK_AT64(OpenTypeValue, length, 4);
VALCHEK_AT64(OpenTypeValue, encoded, 8);
VALCHEK_AT64(OpenTypeValue, decoded, 16);

/* One node of an object set's list: 0 next, 4 object. */
typedef struct ObjectNode {
    const struct ObjectNode* next; /* null ends the set */
    const void* object;            /* the object record, may be null */
} ObjectNode;

VALCHEK_SIZE(ObjectNode, 8);
VALCHEK_AT(ObjectNode, next, 0);
VALCHEK_AT(ObjectNode, object, 4);
VALCHEK_SIZE64(ObjectNode, 16);
VALCHEK_AT64(ObjectNode, next, 0);
VALCHEK_AT64(ObjectNode, object, 8);

/* One entry of HostEnv.objectSets, indexed by object-set number. Only the
 * first word is read. */
typedef struct ObjectSetEntry {
    const ObjectNode* first; /* null for an empty set */
    uint32_t hostWords[3];   /* the host's; not read */
} ObjectSetEntry;

VALCHEK_SIZE(ObjectSetEntry, 16);
VALCHEK_AT(ObjectSetEntry, first, 0);
VALCHEK_AT(ObjectSetEntry, hostWords, 4);
VALCHEK_SIZE64(ObjectSetEntry, 24);
VALCHEK_AT64(ObjectSetEntry, first, 0);
VALCHEK_AT64(ObjectSetEntry, hostWords, 8);

/* Bit of a HostEnv.objectSetFlags word: the set is extensible. */
enum { OBJECT_SET_EXTENSIBLE = 0x0004 };

/* An encoding handed to the host for release, pushed on
 * HostEnv.releaseList. `next` and the list head hold host handles in
 * operation 0 and block addresses in operation 1.
 *   0 next  4 length  8 encoded  12 openType */
typedef struct ReleaseNode {
    HostHandle next;         /* previous head of releaseList */
    int32_t length;          /* -1 for host-managed types, else see below */
    void* encoded;           /* the encoding to release */
    OpenTypeValue* openType; /* operation 0: the value; operation 1: unset */
} ReleaseNode;

VALCHEK_SIZE(ReleaseNode, 16);
VALCHEK_AT(ReleaseNode, next, 0);
VALCHEK_AT(ReleaseNode, length, 4);
VALCHEK_AT(ReleaseNode, encoded, 8);
VALCHEK_AT(ReleaseNode, openType, 12);
VALCHEK_SIZE64(ReleaseNode, 32);
VALCHEK_AT64(ReleaseNode, next, 0);
VALCHEK_AT64(ReleaseNode, length, 8);
VALCHEK_AT64(ReleaseNode, encoded, 16);
VALCHEK_AT64(ReleaseNode, openType, 24);

/* A relation owner's context, pushed on HostEnv.relationContexts.
 *   0 previous  4 contextId  8 keyItems  12 pendingChecks (handles) */
typedef struct RelationContext {
    HostHandle previous;    /* handle of the enclosing context */
    uint32_t contextId;     /* identifier taken from relationCounter */
    HostHandle keyItems;    /* handle of the newest RelationItem, 0 = none */
    HostHandle pendingChecks; /* handle of the newest PendingRelation */
} RelationContext;

VALCHEK_SIZE(RelationContext, 16);
VALCHEK_AT(RelationContext, previous, 0);
VALCHEK_AT(RelationContext, contextId, 4);
VALCHEK_AT(RelationContext, keyItems, 8);
VALCHEK_AT(RelationContext, pendingChecks, 12);
VALCHEK_SIZE64(RelationContext, 32);
VALCHEK_AT64(RelationContext, previous, 0);
VALCHEK_AT64(RelationContext, contextId, 8);
VALCHEK_AT64(RelationContext, keyItems, 16);
VALCHEK_AT64(RelationContext, pendingChecks, 24);

/* A registered key component, or one key reference of a pending check.
 *   0 next  4 fieldIndex (u16 + 2 padding)  8 value  12 scopeId */
typedef struct RelationItem {
    HostHandle next;     /* handle of the next item, 0 at the end */
    uint16_t fieldIndex; /* FieldDesc index of the key component */
    uint16_t padding;
    void* value;         /* the component's value; null = absent/unresolved */
    uint32_t scopeId;    /* scope or context identifier */
} RelationItem;

VALCHEK_SIZE(RelationItem, 16);
VALCHEK_AT(RelationItem, next, 0);
VALCHEK_AT(RelationItem, fieldIndex, 4);
VALCHEK_AT(RelationItem, value, 8);
VALCHEK_AT(RelationItem, scopeId, 12);
VALCHEK_SIZE64(RelationItem, 32);
VALCHEK_AT64(RelationItem, next, 0);
VALCHEK_AT64(RelationItem, fieldIndex, 8);
VALCHEK_AT64(RelationItem, value, 16);
VALCHEK_AT64(RelationItem, scopeId, 24);

/* A relation check deferred to the end of its owner's walk.
 *   0 next  4 typeRef (u16 + 2)  8 value  12 references  16 location
 *   20 mode (u8 + 3) */
typedef struct PendingRelation {
    HostHandle next;              /* handle of the next pending check */
    uint16_t typeRef;             /* low half of curIndex at recording */
    uint16_t padding;
    void* value;                  /* the constrained value, past indirection */
    HostHandle references;        /* handle of the first key reference */
    struct CheckFrame* location;  /* first copied frame, or null */
    uint8_t mode;                 /* curMode at recording */
    uint8_t padding2[3];
} PendingRelation;

VALCHEK_SIZE(PendingRelation, 24);
VALCHEK_AT(PendingRelation, next, 0);
VALCHEK_AT(PendingRelation, typeRef, 4);
VALCHEK_AT(PendingRelation, value, 8);
VALCHEK_AT(PendingRelation, references, 12);
VALCHEK_AT(PendingRelation, location, 16);
VALCHEK_AT(PendingRelation, mode, 20);
VALCHEK_SIZE64(PendingRelation, 48);
VALCHEK_AT64(PendingRelation, next, 0);
VALCHEK_AT64(PendingRelation, typeRef, 8);
VALCHEK_AT64(PendingRelation, value, 16);
VALCHEK_AT64(PendingRelation, references, 24);
VALCHEK_AT64(PendingRelation, location, 32);
VALCHEK_AT64(PendingRelation, mode, 40);

#endif
