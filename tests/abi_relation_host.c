/* A host written from the binary contract alone, with its own declarations
 * and no header of the project, that checks a component relation on an open
 * type: Owner ::= SEQUENCE { id INTEGER, value Value }, Value an open type
 * constrained by Class.&Type ({Set}{@id}), Set holding one object
 * { &id 1, &Type 7 } and not extensible. It gives the library real handles
 * and memory functions, and counts what the library leaves live. */
#include "contract_host.h"

/* --- handles: a small table of blocks, handle = index + 1 --- */

enum { MAX_HANDLES = 64 };
static void* handleBlocks[MAX_HANDLES];
static int liveHandles, liveBlocks, protocolErrors;

static uint32_t STDCALL hostAllocate(Env* e, uint32_t size) {
    (void)e;
    for (int i = 0; i < MAX_HANDLES; i++) {
        if (!handleBlocks[i]) {
            handleBlocks[i] = malloc(size ? size : 1);
            memset(handleBlocks[i], 0x5A, size ? size : 1);
            liveHandles++;
            return (uint32_t)(i + 1);
        }
    }
    return 0;
}
static void* STDCALL hostLock(Env* e, uint32_t h) {
    (void)e;
    if (h == 0 || h > MAX_HANDLES || !handleBlocks[h - 1]) {
        protocolErrors++;
        return NULL;
    }
    return handleBlocks[h - 1];
}
static void STDCALL hostUnlock(Env* e, uint32_t h, int32_t release) {
    (void)e;
    if (h == 0 || h > MAX_HANDLES || !handleBlocks[h - 1]) {
        protocolErrors++;
        return;
    }
    if (release) {
        free(handleBlocks[h - 1]);
        handleBlocks[h - 1] = NULL;
        liveHandles--;
    }
}
static void* STDCALL hostEnter(Env* e, void* value, uint32_t size) {
    (void)e; (void)size;
    return value;
}
static void* STDCALL hostRemap(Env* e, void* cur, void* target, uint32_t size) {
    (void)e; (void)cur; (void)size;
    return target;
}
static void STDCALL hostLeave(Env* e, void* value) { (void)e; (void)value; }
static void* STDCALL hostStorageAddress(Env* e, void* d) { (void)e; return d; }
static int32_t STDCALL hostStorageKind(Env* e, void* d) { (void)e; (void)d; return 0; }

static void* HOST_CDECL blockAlloc(Env* e, uint32_t size) {
    (void)e;
    liveBlocks++;
    return malloc(size ? size : 1);
}
static void HOST_CDECL blockFree(Env* e, void* block) {
    (void)e;
    liveBlocks--;
    free(block);
}
static void STDCALL hostMemoryFunctions(Env* e, void** a, void** f, void** t) {
    (void)e;
    if (a) *a = (void*)blockAlloc;
    if (f) *f = (void*)blockFree;
    if (t) protocolErrors++;
}

static const void* hostOps[9] = {
    (void*)hostAllocate, (void*)hostLock,           (void*)hostUnlock,
    (void*)hostEnter,    (void*)hostRemap,          (void*)hostLeave,
    (void*)hostStorageAddress, (void*)hostStorageKind, (void*)hostMemoryFunctions,
};

/* What the report callback saw, copied before it unwinds. */
static int32_t reportedCode;
static void* reportedArg;
static struct { uint32_t componentName; char typeName[32]; int32_t ordinal, frameKind; } chain[16];
static int chainLength;

static void STDCALL hostReport(Env* e, int32_t code, void* arg) {
    reportedCode = code;
    reportedArg = arg;
    chainLength = 0;
    for (Frame* f = e->currentFrame; f && chainLength < 16; f = f->parent, chainLength++) {
        chain[chainLength].componentName = f->componentName;
        snprintf(chain[chainLength].typeName, sizeof chain[0].typeName, "%s",
                 f->typeName ? f->typeName : "(null)");
        chain[chainLength].ordinal = f->ordinal;
        chain[chainLength].frameKind = f->frameKind;
    }
    HOST_LONGJMP(jumpBuffer);
}

/* The host's outermost relation context, zeroed, before every call. */
static uint32_t outerContext(void) {
    uint32_t h = hostAllocate(NULL, 16);
    memset(hostLock(NULL, h), 0, 16);
    return h;
}

int main(void) {
    CheckFn check = loadCheckEntry();

    /* types: 0 INTEGER, 1 Value (open type), 2 Owner, 3 the 16-bit type
     * number of the class's &Type field.
     * fields: 0 Owner.id (key), 1 Owner.value, 2 Class.&id at 0,
     * 3 Class.&Type at 4. */
    static Type types[4];
    types[0].kind = 0; types[0].width = 4; types[0].valueSize = 4;
    types[1].kind = 51; types[1].valueSize = 16; types[1].flags = 0x40; types[1].name = "Value";
    types[1].firstConstraint = 0;
    types[2].kind = 12; types[2].width = 1; types[2].extent = 2; types[2].firstMember = 0;
    types[2].valueSize = 24; types[2].flags2 = 0x01; types[2].name = "Owner";
    types[3].kind = 55; types[3].width = 2; types[3].valueSize = 2;
    static Field fields[4];
    fields[0].offset = 4; fields[0].typeIndex = 0; fields[0].wordIndex = 0; fields[0].flags = 0x12;
    fields[1].offset = 8; fields[1].typeIndex = 1; fields[1].wordIndex = 1; fields[1].flags = 0x02;
    fields[2].offset = 0; fields[2].typeIndex = 0;
    fields[3].offset = 4; fields[3].typeIndex = 3;
    static const uint32_t words[2] = {201, 202}; /* name words of id, value */
    /* 0: the relation (references from 1, target entry 2); 1: @id against
     * Class.&id; 2: Class.&Type in set 1. */
    static Entry constraints[3];
    constraints[0].kind = 17; constraints[0].param = (2u << 16) | 1u;
    constraints[1].kind = 18; constraints[1].param = (2u << 16) | 0u;
    constraints[2].kind = 16; constraints[2].param = (1u << 16) | 3u;
    static const uint16_t pduTypes[1] = {2};
    Tables tables;
    setUpTables(&tables, pduTypes, types, fields, words, constraints);

    static uint8_t object[8];
    int32_t objectId = 1;
    uint16_t objectType = 7;
    memcpy(object, &objectId, 4);
    memcpy(object + 4, &objectType, 2);
    static const Node node = {NULL, object};
    static SetEntry sets[2];
    sets[1].first = &node;
    static const uint16_t setFlags[2] = {0x0004, 0}; /* set 1 is not extensible */

    Frame hostFrame;
    memset(&hostFrame, 0, sizeof hostFrame);
    hostFrame.typeName = "host";
    hostFrame.frameKind = 2;
    Env env;
    memset(&env, 0, sizeof env);
    env.reportError = hostReport;
    env.ops = hostOps;
    env.tables = &tables;
    env.objectSets = sets;
    env.objectSetFlags = setFlags;
    env.hostFlags = 0x40;
    env.relationCounter = 1;

    uint8_t value[24];
    int32_t decodedValue = 5;

    /* Operation 0, a key that matches no object: code 32 with a null
     * argument, located at the open type inside Owner's second component. */
    memset(value, 0, sizeof value);
    int32_t id = 2;
    memcpy(value + 4, &id, 4);
    OpenType contained = {7, 0, NULL, &decodedValue};
    memcpy(value + 8, &contained, sizeof contained);
    env.operation = 0;
    env.currentFrame = &hostFrame;
    env.relationContexts = outerContext();
    if (HOST_SETJMP(jumpBuffer) == 0) {
        check(&env, 1, value, &tables);
        EXPECT(!"a relation without a matching object was not reported");
    } else {
        EXPECT(reportedCode == 32);
        EXPECT(reportedArg == NULL);
        EXPECT(chainLength == 4);
        EXPECT(strcmp(chain[0].typeName, "Value") == 0 && chain[0].frameKind == 0);
        EXPECT(strcmp(chain[1].typeName, "Owner") == 0 && chain[1].componentName == 202 &&
               chain[1].ordinal == 2);
        EXPECT(chain[2].frameKind == 2);
        EXPECT(strcmp(chain[3].typeName, "host") == 0);
    }
    /* The host frees what the ended call left, reaching it from its own
     * records: the location copies of every pending check of every context
     * from relationContexts outwards (RelationContext: previous, id, items,
     * pending; PendingRelation: next, typeRef, value, references, location;
     * a copy's parent ends the chain with null), then every handle. */
    for (uint32_t c = env.relationContexts; c;) {
        uint32_t* context = (uint32_t*)hostLock(&env, c);
        for (uint32_t p = context[3]; p;) {
            uint32_t* pending = (uint32_t*)hostLock(&env, p);
            for (Frame* f = (Frame*)(uintptr_t)pending[4]; f;) {
                Frame* parent = f->parent;
                blockFree(&env, f);
                f = parent;
            }
            p = pending[0];
        }
        c = context[0];
    }
    EXPECT(liveBlocks == 0);
    for (int i = 0; i < MAX_HANDLES; i++) {
        free(handleBlocks[i]);
        handleBlocks[i] = NULL;
    }
    liveHandles = 0;

    /* Operation 1, the key of the object: pduNum comes from the object, the
     * call returns 0 and nothing of the library's is left live. */
    memset(value, 0, sizeof value);
    id = 1;
    memcpy(value + 4, &id, 4);
    contained.pduNum = 0;
    contained.decoded = NULL;
    memcpy(value + 8, &contained, sizeof contained);
    env.operation = 1;
    env.currentFrame = &hostFrame;
    env.relationScope = 0;
    env.inTypeRef = 0;
    env.relationContexts = outerContext();
    uint32_t outer = env.relationContexts;
    if (HOST_SETJMP(jumpBuffer) == 0) {
        int32_t result = check(&env, 1, value, &tables);
        EXPECT(result == 0);
        memcpy(&contained, value + 8, sizeof contained);
        EXPECT(contained.pduNum == 7);
        EXPECT(env.currentFrame == &hostFrame);
        EXPECT(env.relationContexts == outer);
        /* Owner's own context held its key: only the host's outer context
         * is left. */
        EXPECT(liveHandles == 1);
        EXPECT(liveBlocks == 0);
    } else {
        EXPECT(!"a relation with a matching object was reported");
    }
    EXPECT(protocolErrors == 0);

    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
