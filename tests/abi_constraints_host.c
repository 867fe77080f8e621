/* A host written from the binary contract alone, with its own declarations
 * and no header of the project, that checks a record whose components carry
 * a value range, a size and an implied alphabet:
 *
 *   Record ::= SEQUENCE {
 *       count INTEGER (0..10),
 *       name  IA5String (SIZE (1..32)),
 *       label PrintableString }
 *
 * and expects each violation with its value, at the component holding it. */
#include "contract_host.h"

/* --- the host's callbacks: identity mapping, nothing allocated --- */

static uint32_t STDCALL hostAllocate(Env* e, uint32_t size) { (void)e; (void)size; return 0; }
static void* STDCALL hostLock(Env* e, uint32_t h) { (void)e; (void)h; return NULL; }
static void STDCALL hostUnlock(Env* e, uint32_t h, int32_t r) { (void)e; (void)h; (void)r; }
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

/* What the report callback saw, copied before it unwinds. Volatile: the
 * loop below clears them before each check, and the compiler must not carry
 * those zeros across the jump back. */
static volatile int32_t reportedCode;
static volatile int64_t reportedValue;
static uint32_t innerComponent; /* name word in the frame above the innermost */
static int32_t innerOrdinal;
static char innerType[32];

static void STDCALL hostReport(Env* e, int32_t code, void* arg) {
    int64_t v = 0;
    if (arg) memcpy(&v, arg, 8);
    reportedCode = code;
    reportedValue = v;
    Frame* f = e->currentFrame;
    snprintf(innerType, sizeof innerType, "%s", f && f->typeName ? f->typeName : "(null)");
    innerComponent = f && f->parent ? f->parent->componentName : 0;
    innerOrdinal = f && f->parent ? f->parent->ordinal : 0;
    HOST_LONGJMP(jumpBuffer);
}

enum { COUNT_AT = 4, NAME_AT = 8, LABEL_AT = 52, RECORD_SIZE = 60 };

static void putLe(uint8_t* at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = (uint8_t)(v >> (8 * i));
}

/* A record with count, a name of `nameLength` x's and the label text. */
static void fill(uint8_t* value, int32_t count, uint16_t nameLength, const char* label) {
    memset(value, 0, RECORD_SIZE);
    putLe(value + COUNT_AT, (uint32_t)count, 4);
    putLe(value + NAME_AT, nameLength, 2);
    memset(value + NAME_AT + 2, 'x', nameLength);
    putLe(value + LABEL_AT, (uint32_t)strlen(label), 4);
    putLe(value + LABEL_AT + 4, (uint32_t)(uintptr_t)label, 4);
}

int main(void) {
    CheckFn check = loadCheckEntry();

    /* Bounds are laid out like values of the constrained type: the count's
     * as two 4-byte integers, the name's sizes in its 2-byte length width. */
    static uint8_t countBounds[8], nameSizes[4];
    putLe(countBounds, 0, 4);
    putLe(countBounds + 4, 10, 4);
    putLe(nameSizes, 1, 2);
    putLe(nameSizes + 2, 32, 2);
    static Entry constraints[3];
    constraints[0].kind = 3; /* count: value range */
    constraints[0].param = (uint32_t)(uintptr_t)countBounds;
    constraints[1].kind = 6; /* name: SIZE, whose list is entry 2 */
    constraints[1].param = 2;
    constraints[2].kind = 3; /* the size range */
    constraints[2].param = (uint32_t)(uintptr_t)nameSizes;

    static Type types[4];
    types[0].kind = 0; /* INTEGER */
    types[0].width = 4;
    types[0].valueSize = 4;
    types[0].flags = 0x40;
    types[0].firstConstraint = 0;
    types[1].kind = 23; /* IA5String, length then 40 characters inline */
    types[1].tagNumber = 22;
    types[1].width = 2;
    types[1].dataOffset = 2;
    types[1].valueSize = 42;
    types[1].flags = 0x40;
    types[1].firstConstraint = 1;
    types[2].kind = 25; /* PrintableString, length then a pointer */
    types[2].tagNumber = 19;
    types[2].width = 4;
    types[2].dataOffset = 4;
    types[2].valueSize = 8;
    types[3].kind = 12; /* Record: a one-byte presence mask, then the components */
    types[3].name = "Record";
    types[3].width = 1;
    types[3].extent = 3;
    types[3].valueSize = RECORD_SIZE;
    static const uint32_t words[3] = {201, 202, 203}; /* name words of count, name, label */
    static Field fields[3] = {
        {COUNT_AT, 0, 0, 0, 0x02, 0},
        {NAME_AT, 1, 0, 1, 0x02, 0},
        {LABEL_AT, 2, 0, 2, 0x02, 0},
    };
    static const uint16_t pduTypes[1] = {3};
    Tables tables;
    setUpTables(&tables, pduTypes, types, fields, words, constraints);

    Frame hostFrame;
    Env env;
    setUpEnv(&env, &hostFrame, hostReport, hostOps, &tables);

    static const struct {
        const char* name;
        int32_t count;
        uint16_t nameLength;
        const char* label;
        int32_t code;      /* 0: conforms */
        int64_t value;
        const char* type;  /* the innermost frame's type name */
        uint32_t component;
        int32_t ordinal;
    } cases[] = {
        {"conforming", 10, 32, "Label (1)", 0, 0, "", 0, 0},
        {"count 11 outside 0..10", 11, 5, "ok", 21, 11, "INTEGER", 201, 1},
        {"count -1 outside 0..10", -1, 5, "ok", 21, -1, "INTEGER", 201, 1},
        {"name of 33 under SIZE (1..32)", 3, 33, "ok", 24, 33, "IA5String", 202, 2},
        {"asterisk in the label", 3, 1, "A*", 26, 42, "PrintableString", 203, 3},
    };
    static uint8_t value[RECORD_SIZE];
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        fill(value, cases[i].count, cases[i].nameLength, cases[i].label);
        env.currentFrame = &hostFrame;
        reportedCode = 0;
        reportedValue = 0;
        if (HOST_SETJMP(jumpBuffer) == 0) {
            int32_t result = check(&env, 1, value, &tables);
            EXPECT(result == 0);
            EXPECT(env.currentFrame == &hostFrame);
        }
        if (reportedCode != cases[i].code || reportedValue != cases[i].value ||
            (cases[i].code && (strcmp(innerType, cases[i].type) != 0 ||
                               innerComponent != cases[i].component ||
                               innerOrdinal != cases[i].ordinal))) {
            printf("%s: code %d value %lld at %s (component %u, ordinal %d)\n", cases[i].name,
                   (int)reportedCode, (long long)reportedValue, innerType,
                   (unsigned)innerComponent, (int)innerOrdinal);
            failures++;
        }
    }

    printf("%d failed\n", failures);
    return failures ? 1 : 0;
}
