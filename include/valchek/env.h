/* The host's environment record of one check (HostEnv), its function table
 * (HostOps), its codec tables, and the function types of the host contract.
 *
 * HostEnv, 128 bytes; fields marked "host's" are never read:
 *
 *   off  width  field              off  width  field
 *     0      4  encodingRules       64     24  errText
 *     4      4  reportError         88      1  quiet
 *     8      4  currentFrame        89      3  (host's)
 *    12      4  runFlags            92      4  relationCounter
 *    16      4  releaseList         96      4  relationContexts
 *    20      4  objectSets         100      4  relationScope
 *    24      4  operation          104      4  curIndex
 *    28      4  (host's)           108      1  curMode
 *    32      8  errReal            109      1  inTypeRef
 *    40      4  tables             110      1  entryFlags
 *    44      1  hostFlags          111      1  (host's)
 *    45      3  (host's)           112      4  ops
 *    48      4  errCode            116      4  codecTableA
 *    52      4  errArg             120      4  codecTableB
 *    56      8  errInt             124      4  objectSetFlags
 *
 * A host that needs more state embeds HostEnv as the first member of a
 * record of its own. */
#ifndef VALCHEK_HOST_ENV_H
#define VALCHEK_HOST_ENV_H

#include "abi.h"
#include "frame.h"
#include "records.h"

struct SchemaTables;
struct HostEnv;

/* Ends the check; never returns (the host unwinds to its own call). */
typedef void(VALCHEK_STDCALL* ReportErrorFn)(struct HostEnv* env, int32_t code, void* arg);

/* HostOps slots. A handle of 0 from allocate means no memory. */
typedef HostHandle(VALCHEK_STDCALL* AllocateFn)(struct HostEnv* env, uint32_t size);
typedef void*(VALCHEK_STDCALL* LockFn)(struct HostEnv* env, HostHandle handle);
typedef void(VALCHEK_STDCALL* UnlockFn)(struct HostEnv* env, HostHandle handle, int32_t release);
typedef void*(VALCHEK_STDCALL* EnterValueFn)(struct HostEnv* env, void* value, uint32_t size);
typedef void*(VALCHEK_STDCALL* RemapValueFn)(struct HostEnv* env, void* current, void* target,
                                              uint32_t size);
typedef void(VALCHEK_STDCALL* LeaveValueFn)(struct HostEnv* env, void* value);
typedef void*(VALCHEK_STDCALL* StorageAddressFn)(struct HostEnv* env, void* data);
typedef int32_t(VALCHEK_STDCALL* StorageKindFn)(struct HostEnv* env, void* data);

/* The memory functions that memoryFunctions hands out (caller pops). A null
 * block from the allocation function means no memory. */
typedef void*(VALCHEK_CDECL* AllocFn)(struct HostEnv* env, uint32_t size);
typedef void(VALCHEK_CDECL* FreeFn)(struct HostEnv* env, void* block);
typedef void(VALCHEK_STDCALL* MemoryFunctionsFn)(struct HostEnv* env, AllocFn* allocOut,
                                                  FreeFn* freeOut, void** thirdOut);

/* Codec functions, entries 2 and 3 of a codec table; 0 is success. */
typedef int32_t(VALCHEK_STDCALL* EncodeFn)(struct HostEnv* env, uint32_t pduNum, void* decoded,
                                           void** encodedOut, uint32_t* lengthOut,
                                           const struct SchemaTables* tables, uint32_t flags);
typedef int32_t(VALCHEK_STDCALL* DecodeFn)(struct HostEnv* env, OpenTypeValue* value,
                                           void** encodedInOut, uint32_t* lengthInOut,
                                           void** decodedOut, void* spareOut,
                                           const struct SchemaTables* tables, uint32_t flags);

/* A user constraint function supplied with the tables; 0 accepts. */
typedef int32_t(VALCHEK_STDCALL* UserConstraintFn)(struct HostEnv* env, void* value,
                                                   void** baseCopy);

/* The check entry, published through valchekTbl. */
typedef int32_t(VALCHEK_STDCALL* CheckPduValueFn)(struct HostEnv* env, int32_t pduNumber,
                                                  void* value,
                                                  const struct SchemaTables* tables);

/* Nine slots, 36 bytes, in this order. */
typedef struct HostOps {
    AllocateFn allocate;               /* (env, size) -> handle */
    LockFn lock;                       /* (env, handle) -> address */
    UnlockFn unlock;                   /* (env, handle, release) */
    EnterValueFn enterValue;           /* (env, value, size) -> address */
    RemapValueFn remapValue;           /* (env, current, target, size) -> address */
    LeaveValueFn leaveValue;           /* (env, value) */
    StorageAddressFn storageAddress;   /* (env, data) -> characters */
    StorageKindFn storageKind;         /* (env, data) -> 5 = host-managed */
    MemoryFunctionsFn memoryFunctions; /* (env, allocOut, freeOut, thirdOut) */
} HostOps;

VALCHEK_SIZE(HostOps, 36);
VALCHEK_AT(HostOps, allocate, 0);
VALCHEK_AT(HostOps, lock, 4);
VALCHEK_AT(HostOps, unlock, 8);
VALCHEK_AT(HostOps, enterValue, 12);
VALCHEK_AT(HostOps, remapValue, 16);
VALCHEK_AT(HostOps, leaveValue, 20);
VALCHEK_AT(HostOps, storageAddress, 24);
VALCHEK_AT(HostOps, storageKind, 28);
VALCHEK_AT(HostOps, memoryFunctions, 32);
VALCHEK_SIZE64(HostOps, 72);
VALCHEK_AT64(HostOps, allocate, 0);
VALCHEK_AT64(HostOps, lock, 8);
VALCHEK_AT64(HostOps, unlock, 16);
VALCHEK_AT64(HostOps, enterValue, 24);
VALCHEK_AT64(HostOps, remapValue, 32);
VALCHEK_AT64(HostOps, leaveValue, 40);
VALCHEK_AT64(HostOps, storageAddress, 48);
VALCHEK_AT64(HostOps, storageKind, 56);
VALCHEK_AT64(HostOps, memoryFunctions, 64);

/* A codec table: the library reads entries 2 (encode) and 3 (decode). */
typedef struct CodecTable {
    void* hostEntries[2]; /* the host's; not read */
    EncodeFn encode;
    DecodeFn decode;
} CodecTable;

VALCHEK_SIZE(CodecTable, 16);
VALCHEK_AT(CodecTable, encode, 8);
VALCHEK_AT(CodecTable, decode, 12);
VALCHEK_SIZE64(CodecTable, 32);
VALCHEK_AT64(CodecTable, encode, 16);
VALCHEK_AT64(CodecTable, decode, 24);

/* storageKind's answer for characters read through storageAddress. */
enum { STORAGE_HOST_MANAGED = 5 };

/* HostEnv.hostFlags: objectSetFlags is valid. */
enum { HOST_OBJECT_SET_FLAGS_VALID = 0x40 };

/* HostEnv.entryFlags: the check entry receives a type index. */
enum { ENTRY_TYPE_INDEX = 0x02 };

/* HostEnv.runFlags bits the library tests or passes on. */
enum {
    RUN_KEEP_ENCODING = 0x4,       /* passed to codecs; keeps the encoding */
    RUN_CONVERT = 0x2000,          /* convert contained values while checking */
    RUN_KEEP_ENCODING_2 = 0x40000, /* passed to codecs; keeps the encoding */
    RUN_HOST_MANAGED = 0x200000    /* set for types with host-managed storage */
};

/* HostEnv.curMode: what curIndex holds. */
enum {
    MODE_COMPONENT = 0,  /* FieldDesc index of the component walked */
    MODE_ELEMENT = 1,    /* type index of the element type walked */
    MODE_TYPE_REF = 2,   /* type index whose constraint list is applied */
    MODE_INNER = 11      /* address of the value frame of inner entries */
};

typedef struct HostEnv {
    uint32_t encodingRules;      /* 0 or 3: codecTableA; else codecTableB */
    ReportErrorFn reportError;   /* ends the check */
    CheckFrame* currentFrame;    /* innermost location frame */
    uint32_t runFlags;           /* RUN_* */
    HostHandle releaseList;       /* head of the release list (handle/address) */
    const ObjectSetEntry* objectSets; /* indexed by set number; null = none */
    int32_t operation;           /* 0 encode side, 1 decode side, 2 check only */
    uint32_t hostWord28;
    double errReal;              /* offending REAL */
    const struct SchemaTables* tables; /* the check's tables */
    uint8_t hostFlags;           /* HOST_OBJECT_SET_FLAGS_VALID */
    uint8_t hostBytes45[3];
    int32_t errCode;             /* code of the last failure */
    void* errArg;                /* argument handed with errCode */
    int64_t errInt;              /* offending number */
    char errText[24];            /* offending text: 20 chars, "...", NUL */
    uint8_t quiet;               /* non-zero: lists give verdicts only */
    uint8_t hostBytes89[3];
    uint32_t relationCounter;    /* source of context and scope identifiers */
    HostHandle relationContexts;  /* handle of the innermost RelationContext */
    uint32_t relationScope;      /* current scope identifier, 0 = none */
    AddressWord curIndex;        /* meaning set by curMode: an index or an address */
    uint8_t curMode;             /* MODE_* */
    uint8_t inTypeRef;           /* 1 inside a referenced type's list */
    uint8_t entryFlags;          /* ENTRY_TYPE_INDEX */
    uint8_t hostByte111;
    const HostOps* ops;          /* the host's function table */
    const CodecTable* codecTableA;
    const CodecTable* codecTableB;
    const uint16_t* objectSetFlags; /* one word per object set */
} HostEnv;

VALCHEK_SIZE(HostEnv, 128);
VALCHEK_AT(HostEnv, encodingRules, 0);
VALCHEK_AT(HostEnv, reportError, 4);
VALCHEK_AT(HostEnv, currentFrame, 8);
VALCHEK_AT(HostEnv, runFlags, 12);
VALCHEK_AT(HostEnv, releaseList, 16);
VALCHEK_AT(HostEnv, objectSets, 20);
VALCHEK_AT(HostEnv, operation, 24);
VALCHEK_AT(HostEnv, hostWord28, 28);
VALCHEK_AT(HostEnv, errReal, 32);
VALCHEK_AT(HostEnv, tables, 40);
VALCHEK_AT(HostEnv, hostFlags, 44);
VALCHEK_AT(HostEnv, hostBytes45, 45);
VALCHEK_AT(HostEnv, errCode, 48);
VALCHEK_AT(HostEnv, errArg, 52);
VALCHEK_AT(HostEnv, errInt, 56);
VALCHEK_AT(HostEnv, errText, 64);
VALCHEK_AT(HostEnv, quiet, 88);
VALCHEK_AT(HostEnv, hostBytes89, 89);
VALCHEK_AT(HostEnv, relationCounter, 92);
VALCHEK_AT(HostEnv, relationContexts, 96);
VALCHEK_AT(HostEnv, relationScope, 100);
VALCHEK_AT(HostEnv, curIndex, 104);
VALCHEK_AT(HostEnv, curMode, 108);
VALCHEK_AT(HostEnv, inTypeRef, 109);
VALCHEK_AT(HostEnv, entryFlags, 110);
VALCHEK_AT(HostEnv, hostByte111, 111);
VALCHEK_AT(HostEnv, ops, 112);
VALCHEK_AT(HostEnv, codecTableA, 116);
VALCHEK_AT(HostEnv, codecTableB, 120);
VALCHEK_AT(HostEnv, objectSetFlags, 124);
VALCHEK_SIZE64(HostEnv, 192);
VALCHEK_AT64(HostEnv, encodingRules, 0);
VALCHEK_AT64(HostEnv, reportError, 8);
VALCHEK_AT64(HostEnv, currentFrame, 16);
VALCHEK_AT64(HostEnv, runFlags, 24);
VALCHEK_AT64(HostEnv, releaseList, 32);
VALCHEK_AT64(HostEnv, objectSets, 40);
VALCHEK_AT64(HostEnv, operation, 48);
VALCHEK_AT64(HostEnv, hostWord28, 52);
VALCHEK_AT64(HostEnv, errReal, 56);
VALCHEK_AT64(HostEnv, tables, 64);
VALCHEK_AT64(HostEnv, hostFlags, 72);
VALCHEK_AT64(HostEnv, hostBytes45, 73);
VALCHEK_AT64(HostEnv, errCode, 76);
VALCHEK_AT64(HostEnv, errArg, 80);
VALCHEK_AT64(HostEnv, errInt, 88);
VALCHEK_AT64(HostEnv, errText, 96);
VALCHEK_AT64(HostEnv, quiet, 120);
VALCHEK_AT64(HostEnv, hostBytes89, 121);
VALCHEK_AT64(HostEnv, relationCounter, 124);
VALCHEK_AT64(HostEnv, relationContexts, 128);
VALCHEK_AT64(HostEnv, relationScope, 136);
VALCHEK_AT64(HostEnv, curIndex, 144);
VALCHEK_AT64(HostEnv, curMode, 152);
VALCHEK_AT64(HostEnv, inTypeRef, 153);
VALCHEK_AT64(HostEnv, entryFlags, 154);
VALCHEK_AT64(HostEnv, hostByte111, 155);
VALCHEK_AT64(HostEnv, ops, 160);
VALCHEK_AT64(HostEnv, codecTableA, 168);
VALCHEK_AT64(HostEnv, codecTableB, 176);
VALCHEK_AT64(HostEnv, objectSetFlags, 184);

#endif
