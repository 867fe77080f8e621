/* The declarations of the contract hosts: a host's own view of the binary
 * contract, written from it alone. No header of the project is included, so
 * a layout the library and these hosts disagree on shows as a failing
 * check, not as a shared mistake. */
#ifndef CONTRACT_HOST_H
#define CONTRACT_HOST_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define HOST_SETJMP(b) __builtin_setjmp(b)
#define HOST_LONGJMP(b) __builtin_longjmp(b, 1)
static void* jumpBuffer[5];
#else
#include <dlfcn.h>
#define HOST_SETJMP(b) setjmp(b)
#define HOST_LONGJMP(b) longjmp(b, 1)
static jmp_buf jumpBuffer;
#endif

#define STDCALL __attribute__((stdcall))
#define HOST_CDECL __attribute__((cdecl))

typedef struct Frame {
    struct Frame* parent;
    uint32_t componentName;
    const char* typeName;
    int32_t ordinal;
    void* env;
    void* base;
    void* value;
    int32_t offset;
    uint32_t size;
    int32_t frameKind;
} Frame;

typedef struct Env {
    uint32_t encodingRules;
    void(STDCALL* reportError)(struct Env*, int32_t, void*);
    Frame* currentFrame;
    uint32_t runFlags, releaseList;
    const void* objectSets;
    int32_t operation;
    uint32_t hostWord;
    double errReal;
    const void* tables;
    uint8_t hostFlags, pad45[3];
    int32_t errCode;
    void* errArg;
    int64_t errInt;
    char errText[24];
    uint8_t quiet, pad89[3];
    uint32_t relationCounter, relationContexts, relationScope, curIndex;
    uint8_t curMode, inTypeRef, entryFlags, pad111;
    const void* ops;
    const void *codecA, *codecB;
    const uint16_t* objectSetFlags;
} Env;

typedef struct Type {
    int32_t fixedSize;
    uint32_t unused4, tagNumber;
    const char* name;
    uint32_t valueSize, extent;
    uint16_t width, dataOffset;
    uint8_t flags, flags2;
    uint16_t firstMember;
    int32_t kind;
    uint16_t firstConstraint, unused38;
} Type;

typedef struct Field {
    int32_t offset;
    uint16_t typeIndex;
    int16_t presenceBit;
    uint16_t wordIndex;
    uint8_t flags, unused11;
} Field;

typedef struct Entry {
    uint8_t link, kind;
    uint16_t unused;
    uint32_t param;
} Entry;

typedef struct Tables {
    uint32_t unused[4];
    const uint16_t* pduTypes;
    const Type* types;
    const Field* fields;
    const uint32_t* words;
    uint32_t unused32;
    const Entry* constraints;
    const void* presenceRules;
} Tables;

typedef struct PresenceRule {
    uint8_t presence, ruleFlags;
    uint16_t fieldIndex, innerConstraint;
} PresenceRule;

typedef struct OpenType {
    uint32_t pduNum, length;
    void* encoded;
    void* decoded;
} OpenType;

typedef struct Node {
    const struct Node* next;
    const void* object;
} Node;

typedef struct SetEntry {
    const Node* first;
    uint32_t hostWords[3];
} SetEntry;

_Static_assert(sizeof(Env) == 128, "Env");
_Static_assert(offsetof(Env, relationContexts) == 96 && offsetof(Env, objectSetFlags) == 124,
               "Env fields");
_Static_assert(sizeof(Type) == 40 && sizeof(Field) == 12 && sizeof(Tables) == 44, "records");
_Static_assert(sizeof(Frame) == 40 && sizeof(OpenType) == 16 && sizeof(SetEntry) == 16,
               "records");
_Static_assert(sizeof(PresenceRule) == 6, "PresenceRule");

typedef int32_t(STDCALL* CheckFn)(Env*, int32_t, void*, const Tables*);

static int failures;
#define EXPECT(cond)                                                   \
    do {                                                               \
        if (!(cond)) {                                                 \
            printf("%s:%d: expected %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                \
        }                                                              \
    } while (0)

/* Tables over the host's own arrays; the fields the library does not read
 * stay zero. */
static inline void setUpTables(Tables* t, const uint16_t* pduTypes, const Type* types,
                        const Field* fields, const uint32_t* words, const Entry* constraints) {
    memset(t, 0, sizeof *t);
    t->pduTypes = pduTypes;
    t->types = types;
    t->fields = fields;
    t->words = words;
    t->constraints = constraints;
}

/* An environment for checks of `tables`, below a host frame of kind 2. */
static inline void setUpEnv(Env* env, Frame* hostFrame, void(STDCALL* report)(Env*, int32_t, void*),
                     const void* ops, const Tables* tables) {
    memset(hostFrame, 0, sizeof *hostFrame);
    hostFrame->typeName = "host";
    hostFrame->frameKind = 2;
    memset(env, 0, sizeof *env);
    env->reportError = report;
    env->ops = ops;
    env->tables = tables;
    env->relationCounter = 1;
}

/* The check entry, read from the exported word of the library at
 * LIBRARY_PATH; exits when it cannot be had. */
static inline CheckFn loadCheckEntry(void) {
#ifdef _WIN32
    HMODULE lib = LoadLibraryA(LIBRARY_PATH);
    CheckFn* word = lib ? (CheckFn*)(void*)GetProcAddress(lib, "valchekTbl") : NULL;
#else
    void* lib = dlopen(LIBRARY_PATH, RTLD_NOW);
    CheckFn* word = lib ? (CheckFn*)dlsym(lib, "valchekTbl") : NULL;
#endif
    if (!word || !*word) {
        printf("cannot find valchekTbl in %s\n", LIBRARY_PATH);
        exit(1);
    }
    return *word;
}

#endif
