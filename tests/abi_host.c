/* A host written from the binary contract alone: its own declarations, no
 * header of the project. It loads the library by path, reads valchekTbl,
 * and checks two values of a PDU three SEQUENCEs deep whose innermost
 * INTEGER carries a user constraint function, then values against single
 * values: a PrintableString and a SEQUENCE three levels deep. */
#include "contract_host.h"

/* --- the host's callbacks --- */

static int enterCalls, leaveCalls, remapCalls;
static void *enteredValue, *leftValue;

static uint32_t STDCALL hostAllocate(Env* e, uint32_t size) { (void)e; (void)size; return 0; }
static void* STDCALL hostLock(Env* e, uint32_t h) { (void)e; (void)h; return NULL; }
static void STDCALL hostUnlock(Env* e, uint32_t h, int32_t r) { (void)e; (void)h; (void)r; }
static void* STDCALL hostEnter(Env* e, void* value, uint32_t size) {
    (void)e; (void)size;
    enterCalls++;
    enteredValue = value;
    return value;
}
static void* STDCALL hostRemap(Env* e, void* cur, void* target, uint32_t size) {
    (void)e; (void)cur; (void)size;
    remapCalls++;
    return target;
}
static void STDCALL hostLeave(Env* e, void* value) {
    (void)e;
    leaveCalls++;
    leftValue = value;
}
static void* STDCALL hostStorageAddress(Env* e, void* d) { (void)e; return d; }
static int32_t STDCALL hostStorageKind(Env* e, void* d) { (void)e; (void)d; return 0; }
static void STDCALL hostMemoryFunctions(Env* e, void** a, void** f, void** t) {
    (void)e;
    if (a) *a = NULL;
    if (f) *f = NULL;
    if (t) *t = NULL;
}

static const void* hostOps[9] = {
    (void*)hostAllocate, (void*)hostLock,           (void*)hostUnlock,
    (void*)hostEnter,    (void*)hostRemap,          (void*)hostLeave,
    (void*)hostStorageAddress, (void*)hostStorageKind, (void*)hostMemoryFunctions,
};

/* What the report callback saw, copied before it unwinds. */
static int32_t reportedCode;
static int64_t reportedValue;
static struct { uint32_t componentName; char typeName[32]; int32_t ordinal, frameKind; } chain[16];
static int chainLength;

static int reportedWithArg;
static char reportedText[32];

static void STDCALL hostReport(Env* e, int32_t code, void* arg) {
    reportedCode = code;
    reportedWithArg = arg != NULL;
    reportedText[0] = 0;
    if (arg == (void*)e->errText)
        snprintf(reportedText, sizeof reportedText, "%.*s", (int)sizeof e->errText, e->errText);
    else if (arg)
        memcpy(&reportedValue, arg, 8);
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

/* The user constraint function: accepts 42 only, rejects with 7. */
static int32_t STDCALL only42(Env* e, void* value, void** baseCopy) {
    (void)e; (void)baseCopy;
    int32_t v;
    memcpy(&v, value, 4);
    return v == 42 ? 0 : 7;
}

/* Opt ::= SEQUENCE { o INTEGER OPTIONAL } (WITH COMPONENTS { ..., o PRESENT })
 * with o absent: code 28, located at o. */
static void checkPresentRule(CheckFn check, Env* env, Frame* hostFrame) {
    static Entry constraints[1];
    constraints[0].kind = 10;
    constraints[0].param = 0;
    static const PresenceRule rules[1] = {{2, 0x01, 0, 0}};
    static const uint32_t words[1] = {201}; /* name word of o */
    static Type types[2];
    types[0].kind = 0; types[0].width = 4; types[0].valueSize = 4;
    types[1].kind = 12; types[1].width = 1; types[1].extent = 1; types[1].valueSize = 8;
    types[1].flags = 0x40; types[1].name = "Opt";
    static Field fields[1];
    fields[0].offset = 4;
    fields[0].flags = 0x03; /* OPTIONAL, named */
    static const uint16_t pduTypes[1] = {1};
    static Tables tables;
    tables.pduTypes = pduTypes;
    tables.types = types;
    tables.fields = fields;
    tables.words = words;
    tables.constraints = constraints;
    tables.presenceRules = rules;

    uint8_t value[8];
    memset(value, 0, sizeof value);
    env->tables = &tables;
    env->currentFrame = hostFrame;
    if (HOST_SETJMP(jumpBuffer) == 0) {
        check(env, 1, value, &tables);
        EXPECT(!"an absent PRESENT component was not reported");
    } else {
        EXPECT(reportedCode == 28);
        EXPECT(chainLength >= 2);
        EXPECT(strcmp(chain[0].typeName, "INTEGER") == 0);
        EXPECT(strcmp(chain[1].typeName, "Opt") == 0 && chain[1].componentName == 201);
    }
}

/* Single values: Name ::= PrintableString ("Hello"), characters behind a
 * pointer after a 2-byte length; Outer ::= SEQUENCE { m Middle } with
 * Middle ::= SEQUENCE { i Inner }, Inner ::= SEQUENCE { c INTEGER }, and a
 * single value of Outer whose c is 2. Each SEQUENCE has a one-byte presence
 * mask and its component at offset 4. */
static void checkSingleValues(CheckFn check) {
    static const char hello[] = "Hello";
    static const char helloWorld[] = "Hello World";
    static uint8_t singleName[8], singleOuter[16];
    memset(singleName, 0, sizeof singleName);
    singleName[0] = 5;
    uint32_t at = (uint32_t)(uintptr_t)hello;
    memcpy(singleName + 4, &at, 4);
    memset(singleOuter, 0, sizeof singleOuter);
    singleOuter[12] = 2;

    static Entry constraints[2];
    constraints[0].kind = 1;
    constraints[0].param = (uint32_t)(uintptr_t)singleName;
    constraints[1].kind = 1;
    constraints[1].param = (uint32_t)(uintptr_t)singleOuter;
    static Type types[5];
    memset(types, 0, sizeof types);
    types[0].kind = 25; types[0].tagNumber = 19; types[0].width = 2; types[0].dataOffset = 4;
    types[0].valueSize = 8; types[0].flags = 0x40; types[0].firstConstraint = 0;
    types[1].kind = 0; types[1].width = 4; types[1].valueSize = 4;
    for (int i = 2; i <= 4; i++) {
        types[i].kind = 12;
        types[i].width = 1;
        types[i].extent = 1;
        types[i].firstMember = (uint16_t)(i - 2);
        types[i].valueSize = 4 + 4 * (uint32_t)(i - 1);
    }
    types[4].flags = 0x40;
    types[4].firstConstraint = 1;
    static Field fields[3];
    memset(fields, 0, sizeof fields);
    for (int i = 0; i < 3; i++) {
        fields[i].offset = 4;
        fields[i].typeIndex = (uint16_t)(i + 1); /* c: INTEGER, i: Inner, m: Middle */
    }
    static const uint16_t pduTypes[2] = {0, 4};
    static const uint32_t words[1] = {0};
    Tables tables;
    setUpTables(&tables, pduTypes, types, fields, words, constraints);

    Frame hostFrame;
    Env env;
    setUpEnv(&env, &hostFrame, hostReport, hostOps, &tables);

    /* The PrintableString: code 19 with the value's text. */
    uint8_t name[8];
    memset(name, 0, sizeof name);
    name[0] = 11;
    at = (uint32_t)(uintptr_t)helloWorld;
    memcpy(name + 4, &at, 4);
    env.currentFrame = &hostFrame;
    if (HOST_SETJMP(jumpBuffer) == 0) {
        check(&env, 1, name, &tables);
        EXPECT(!"a PrintableString other than its single value was not reported");
    } else {
        EXPECT(reportedCode == 19);
        EXPECT(strcmp(reportedText, "Hello World") == 0);
    }

    /* The SEQUENCE, equal and then differing two levels down: code 20 with
     * no argument. */
    uint8_t outer[16];
    memcpy(outer, singleOuter, sizeof outer);
    env.currentFrame = &hostFrame;
    if (HOST_SETJMP(jumpBuffer) == 0) {
        EXPECT(check(&env, 2, outer, &tables) == 0);
    } else {
        EXPECT(!"a SEQUENCE equal to its single value was reported");
    }
    outer[12] = 3;
    env.currentFrame = &hostFrame;
    if (HOST_SETJMP(jumpBuffer) == 0) {
        check(&env, 2, outer, &tables);
        EXPECT(!"a SEQUENCE other than its single value was not reported");
    } else {
        EXPECT(reportedCode == 20);
        EXPECT(!reportedWithArg);
    }
}

int main(void) {
    CheckFn check = loadCheckEntry();

    /* Outer ::= SEQUENCE { a Middle }, Middle ::= SEQUENCE { b Inner },
     * Inner ::= SEQUENCE { c INTEGER (CONSTRAINED BY only42) }. Each
     * SEQUENCE has a one-byte presence mask and its component at offset 4. */
    static Entry constraints[1];
    constraints[0].kind = 13;
    constraints[0].param = (uint32_t)(uintptr_t)only42;
    static const uint32_t words[3] = {101, 102, 103}; /* name words of a, b, c */
    static Type types[4];
    types[0].kind = 0; types[0].width = 4; types[0].valueSize = 4; types[0].flags = 0x40;
    for (int i = 1; i <= 3; i++) {
        types[i].kind = 12;
        types[i].width = 1;
        types[i].extent = 1;
        types[i].firstMember = (uint16_t)(i - 1);
        types[i].valueSize = 4 + 4 * (uint32_t)i;
    }
    types[1].name = "Inner"; types[2].name = "Middle"; types[3].name = "Outer";
    static Field fields[3];
    for (int i = 0; i < 3; i++) {
        fields[i].offset = 4;
        fields[i].typeIndex = (uint16_t)i; /* c: INTEGER, b: Inner, a: Middle */
        fields[i].wordIndex = (uint16_t)(2 - i);
        fields[i].flags = 0x02;
    }
    static const uint16_t pduTypes[1] = {3};
    Tables tables;
    setUpTables(&tables, pduTypes, types, fields, words, constraints);

    Frame hostFrame;
    Env env;
    setUpEnv(&env, &hostFrame, hostReport, hostOps, &tables);

    uint8_t value[16];
    memset(value, 0, sizeof value);

    /* A conforming value: result 0, one enter and one leave with the value's
     * address, and the host's own frame current again. */
    int32_t conforming = 42;
    memcpy(value + 12, &conforming, 4);
    env.currentFrame = &hostFrame;
    if (HOST_SETJMP(jumpBuffer) == 0) {
        int32_t result = check(&env, 1, value, &tables);
        EXPECT(result == 0);
        EXPECT(enterCalls == 1 && leaveCalls == 1);
        EXPECT(enteredValue == value && leftValue == value);
        EXPECT(remapCalls == 0);
        EXPECT(env.currentFrame == &hostFrame);
    } else {
        EXPECT(!"a conforming value was reported");
    }

    /* A violating one: code 15 with the function's result, located at the
     * INTEGER inside c inside b inside a, below the root and host frames. */
    int32_t violating = 5;
    memcpy(value + 12, &violating, 4);
    env.currentFrame = &hostFrame;
    if (HOST_SETJMP(jumpBuffer) == 0) {
        check(&env, 1, value, &tables);
        EXPECT(!"a violating value was not reported");
    } else {
        EXPECT(reportedCode == 15);
        EXPECT(reportedValue == 7);
        EXPECT(chainLength == 6);
        EXPECT(strcmp(chain[0].typeName, "INTEGER") == 0 && chain[0].frameKind == 0);
        EXPECT(strcmp(chain[1].typeName, "Inner") == 0 && chain[1].componentName == 103 &&
               chain[1].ordinal == 1);
        EXPECT(strcmp(chain[2].typeName, "Middle") == 0 && chain[2].componentName == 102);
        EXPECT(strcmp(chain[3].typeName, "Outer") == 0 && chain[3].componentName == 101);
        EXPECT(chain[4].frameKind == 2 && strcmp(chain[4].typeName, "(null)") == 0);
        EXPECT(strcmp(chain[5].typeName, "host") == 0);
    }

    checkPresentRule(check, &env, &hostFrame);
    checkSingleValues(check);

    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
