/* A host written from the binary contract alone, with its own declarations
 * and no header or builder of the project, that offers the library hostile
 * values against well-formed tables. Every value and every pointed block is
 * a malloc of exactly its size, so that under AddressSanitizer any read
 * outside the storage a value's description grants stops the run.
 *
 * The cases are generated: each subject (a type with a length, count or
 * selector, at every width) is placed at each position (the value itself, a
 * SEQUENCE component, a component behind a pointer, a CHOICE alternative,
 * the second element of an inline array, of a pointed array, the second node
 * of a list of one or of two link words), under each constraint that reads
 * it, with one fitting value and the hostile values of its width. Chains, cycles and elements of no
 * storage have a table of their own. A case passes when the check ends as
 * the contract says: a fitting value returns 0 with the host's frame current;
 * a length or count past its room is code 24 or 25 with the number in
 * errInt; a chain too deep or closed on itself is code 67; every report is
 * located by a chain of frames ending at the host's own frame.
 *
 * On Linux the cases run in a child process that a crash or a hang (each
 * case has an alarm) ends; the parent names the case and goes on with the
 * next, so one run lists every failure. */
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
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#define HOST_SETJMP(b) setjmp(b)
#define HOST_LONGJMP(b) longjmp(b, 1)
static jmp_buf jumpBuffer;
#endif

#define STDCALL __attribute__((stdcall))

/* --- the records, as the contract lays them out ------------------------- */

typedef struct Frame {
    struct Frame* parent;
    uint32_t componentName;
    const char* typeName;
    int32_t ordinal;
    void *env, *base, *value;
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
    uint32_t host28;
    double errReal;
    const void* tables;
    uint8_t hostFlags, host45[3];
    int32_t errCode;
    void* errArg;
    int64_t errInt;
    char errText[24];
    uint8_t quiet, host89[3];
    uint32_t relationCounter, relationContexts, relationScope, curIndex;
    uint8_t curMode, inTypeRef, entryFlags, host111;
    const void* ops;
    const void *codecTableA, *codecTableB;
    const uint16_t* objectSetFlags;
} Env;

typedef struct Type {
    int32_t fixedSize;
    uint32_t unread4, tagNumber;
    const char* name;
    uint32_t valueSize, extent;
    uint16_t width, dataOffset;
    uint8_t flags, flags2;
    uint16_t firstMember;
    int32_t kind;
    uint16_t firstConstraint, unread38;
} Type;

typedef struct Field {
    int32_t offset;
    uint16_t typeIndex;
    int16_t presenceBit;
    uint16_t wordIndex;
    uint8_t flags, unread11;
} Field;

typedef struct Entry {
    uint8_t link, kind;
    uint16_t unread2;
    uint32_t param;
} Entry;

typedef struct Rule {
    uint8_t presence, ruleFlags;
    uint16_t fieldIndex, innerConstraint;
} Rule;

typedef struct Tables {
    uint32_t unread0[4];
    const uint16_t* pduTypes;
    const Type* types;
    const Field* fields;
    const uint32_t* words;
    uint32_t unread32;
    const Entry* constraints;
    const Rule* presenceRules;
} Tables;

typedef struct ObjectNode {
    const struct ObjectNode* next;
    const void* object;
} ObjectNode;

typedef struct ObjectSet {
    const ObjectNode* first;
    uint32_t host[3];
} ObjectSet;

typedef struct RelationContext {
    uint32_t previous, contextId, keyItems, pendingChecks;
} RelationContext;

_Static_assert(sizeof(void*) == 4, "a 32-bit host");
_Static_assert(sizeof(Env) == 128 && offsetof(Env, errInt) == 56 && offsetof(Env, ops) == 112,
               "HostEnv");
_Static_assert(sizeof(Frame) == 40 && sizeof(Type) == 40 && sizeof(Field) == 12, "records");
_Static_assert(sizeof(Entry) == 8 && sizeof(Rule) == 6 && sizeof(Tables) == 44, "records");
_Static_assert(sizeof(ObjectSet) == 16 && sizeof(ObjectNode) == 8, "object sets");

typedef int32_t(STDCALL* CheckFn)(Env*, int32_t, void*, const Tables*);

/* Type flags, kinds and constraint kinds of the tables this host writes. */
enum { INDIRECT = 0x01, EXTENSIBLE = 0x04, CONSTRAINED = 0x40 };
enum {
    K_INTEGER = 0, K_BITS_POINTED = 3, K_BITS_INLINE = 4, K_NULL = 5, K_SEQUENCE = 12,
    K_CHOICE = 13, K_SET_OF_ARRAY = 14, K_SET_OF_POINTED = 16, K_SEQ_OF_ARRAY = 17,
    K_SEQ_OF_LIST = 18, K_SEQ_OF_POINTED = 19, K_OCTETS_POINTED = 20, K_OCTETS_INLINE = 21,
    K_CHARS_FIXED = 22, K_CHARS_INLINE = 23, K_CHARS_POINTED = 25, K_OID_INLINE = 26,
    K_OID_POINTED = 28, K_BMP = 53, K_UNIVERSAL = 54, K_OID_BY_SIZE = 63, K_RELOID_BY_SIZE = 74,
    K_BITS_FIXED = 2,
};
enum { C_SINGLE = 1, C_TYPE = 2, C_RANGE = 3, C_FROM = 5, C_SIZE = 6, C_WITH_COMPONENT = 8,
       C_WITH_COMPONENTS = 10, C_TABLE = 16 };

/* --- blocks: every value and pointed block its own exact malloc ----------- */

static void** blocks;
static size_t blockCount, blockRoom;

static void* newBlock(size_t size) {
    void* p = malloc(size);
    if (!p && size == 0) p = malloc(1);
    if (!p) abort();
    memset(p, 0, size);
    if (blockCount == blockRoom) {
        blockRoom = blockRoom ? 2 * blockRoom : 64;
        blocks = realloc(blocks, blockRoom * sizeof *blocks);
        if (!blocks) abort();
    }
    blocks[blockCount++] = p;
    return p;
}

static void freeBlocks(void) {
    while (blockCount) free(blocks[--blockCount]);
}

static void putNumber(void* at, uint64_t v, unsigned width) {
    memcpy(at, &v, width >= 8 ? 8 : width);
}

static void putAddress(void* at, const void* p) {
    uint32_t a = (uint32_t)(uintptr_t)p;
    memcpy(at, &a, 4);
}

static uint64_t widthMax(unsigned w) { return w >= 8 ? UINT64_MAX : ((uint64_t)1 << (8 * w)) - 1; }
static uint64_t widthTop(unsigned w) { return (uint64_t)1 << (8 * (w >= 8 ? 8 : w) - 1); }

/* --- the schema of one case ---------------------------------------------- */

static struct {
    Type types[32];
    Field fields[16];
    Entry entries[32];
    Rule rules[4];
    uint32_t words[32];
    int types_, fields_, entries_, rules_, words_;
    uint16_t pdu[1];
    Tables tables;
    ObjectSet sets[1];
    ObjectNode node;
    uint16_t setFlags[1];
} S;

static const uint32_t zeroBase; /* the base code point of the wide strings' alphabets */

static void schemaReset(void) {
    memset(&S, 0, sizeof S);
    S.words_ = 3;
    S.words[2] = (uint32_t)(uintptr_t)&zeroBase;
}

static int addType(Type t) { S.types[S.types_] = t; return S.types_++; }

static int addField(int32_t offset, int type, int16_t bit, uint8_t flags) {
    Field f = {offset, (uint16_t)type, bit, 0, flags, 0};
    if (flags & 0x02) { f.wordIndex = (uint16_t)S.words_; S.words[S.words_++] = 900 + S.fields_; }
    S.fields[S.fields_] = f;
    return S.fields_++;
}

static int addEntry(uint8_t link, uint8_t kind, uint32_t param) {
    Entry e = {link, kind, 0, param};
    S.entries[S.entries_] = e;
    return S.entries_++;
}

static void constrain(int type, int firstEntry) {
    S.types[type].flags |= CONSTRAINED;
    S.types[type].firstConstraint = (uint16_t)firstEntry;
}

static int addInteger(int constrained) {
    Type t = {0};
    t.kind = K_INTEGER; t.width = 4; t.valueSize = 4;
    int i = addType(t);
    if (constrained) {
        int32_t* bounds = newBlock(8);
        bounds[0] = 0; bounds[1] = 100;
        constrain(i, addEntry(0, C_RANGE, (uint32_t)(uintptr_t)bounds));
    }
    return i;
}

/* --- subjects: the types that carry a length, count or selector ---------- */

/* unit: bytes of one counted unit; 0 for bits. */
typedef struct Shape {
    const char* name;
    int32_t kind;
    uint32_t tag;
    uint8_t pointed, unit, counted;
} Shape;

static const Shape kShapes[] = {
    {"BIT STRING inline", K_BITS_INLINE, 3, 0, 0, 0},
    {"OCTET STRING inline", K_OCTETS_INLINE, 4, 0, 1, 0},
    {"PrintableString inline", K_CHARS_INLINE, 19, 0, 1, 0},
    {"IA5String inline", K_CHARS_INLINE, 22, 0, 1, 0},
    {"NumericString inline", K_CHARS_INLINE, 18, 0, 1, 0},
    {"VisibleString inline", K_CHARS_INLINE, 26, 0, 1, 0},
    {"OBJECT IDENTIFIER inline", K_OID_INLINE, 6, 0, 0xFF, 0}, /* unit: the width */
    {"OBJECT IDENTIFIER by size, inline", K_OID_BY_SIZE, 6, 0, 1, 0},
    {"RELATIVE-OID inline", K_RELOID_BY_SIZE, 13, 0, 1, 0},
    {"SET OF INTEGER inline", K_SET_OF_ARRAY, 17, 0, 4, 1},
    {"SEQUENCE OF INTEGER inline", K_SEQ_OF_ARRAY, 16, 0, 4, 1},
    {"BIT STRING pointed", K_BITS_POINTED, 3, 1, 0, 0},
    {"OCTET STRING pointed", K_OCTETS_POINTED, 4, 1, 1, 0},
    {"PrintableString pointed", K_CHARS_POINTED, 19, 1, 1, 0},
    {"BMPString", K_BMP, 30, 1, 2, 0},
    {"UniversalString", K_UNIVERSAL, 28, 1, 4, 0},
    {"OBJECT IDENTIFIER pointed", K_OID_POINTED, 6, 1, 0xFF, 0},
    {"OBJECT IDENTIFIER by size, pointed", K_OID_BY_SIZE, 6, 1, 1, 0},
    {"SET OF INTEGER pointed", K_SET_OF_POINTED, 17, 1, 4, 1},
    {"SEQUENCE OF INTEGER pointed", K_SEQ_OF_POINTED, 16, 1, 4, 1},
};

static const unsigned kWidths[] = {1, 2, 4, 8};

/* The constraints on a subject; each applies where `applies` says. */
enum Constraint {
    CN_NONE, CN_SINGLE, CN_SIZE, CN_SIZE_EXTENSIBLE, CN_FROM, CN_FROM_SIZE, CN_CONTAINED,
    CN_ELEMENTS, CN_WITH_COMPONENT, CN_TABLE, CN_WITH_COMPONENTS, CN_COUNT
};
static const char* const kConstraintNames[] = {
    "none", "single value", "SIZE", "SIZE, extensible type", "FROM", "FROM then SIZE",
    "contained subtype", "element range", "WITH COMPONENT", "table constraint",
    "WITH COMPONENTS"};

/* The positions a subject is placed at, and the constraint of the whole. */
enum Position { P_TOP, P_SEQUENCE, P_POINTER, P_CHOICE, P_ARRAY, P_POINTED, P_LIST, P_DLIST, P_COUNT };
static const char* const kPositionNames[] = {
    "itself", "SEQUENCE component", "component behind a pointer", "CHOICE alternative",
    "2nd element of an inline array", "2nd element of a pointed array", "2nd node of a list",
    "2nd node of a list of two link words"};
enum Whole { W_NONE, W_INNER, W_SINGLE, W_COUNT };
static const char* const kWholeNames[] = {"", ", its constraint inside the whole's",
                                          ", a single value of the whole"};

/* What a case expects. */
typedef struct Expect {
    int code;        /* 0: a normal return; -1: any outcome but a fault */
    int checkNumber; /* errInt must hold `number` */
    uint64_t number;
} Expect;

/* One subject at one width: its type, how to lay out a value of it, the
 * number of its hostile values. */
typedef struct Subject {
    const Shape* shape; /* null for a CHOICE selector or a fixed-size string */
    int selector;       /* a CHOICE: the hostile values are selectors */
    int fixed;          /* kind 22 or 2: the hostile values are fixedSize in the tables */
    unsigned width;
    int type;           /* index of the subject's type */
    uint32_t room;      /* units an inline value holds; a pointed value's units */
    int enumerated;     /* ENUMERATED (1, 2, 3): the hostile values are numbers off its list */
} Subject;

static int isString(const Shape* s) {
    return s->kind == K_CHARS_INLINE || s->kind == K_CHARS_POINTED || s->kind == K_BMP ||
           s->kind == K_UNIVERSAL;
}
static int isArray(const Shape* s) { return s->counted; }
static int isKey(const Shape* s) {
    return s->kind == K_OCTETS_INLINE || s->kind == K_OCTETS_POINTED || s->kind == K_CHARS_INLINE ||
           s->kind == K_CHARS_POINTED || s->kind == K_OID_INLINE || s->kind == K_OID_POINTED ||
           s->kind == K_OID_BY_SIZE || s->kind == K_RELOID_BY_SIZE;
}
static int hasSize(const Shape* s) {
    return s->kind != K_OID_INLINE && s->kind != K_OID_POINTED && s->kind != K_OID_BY_SIZE &&
           s->kind != K_RELOID_BY_SIZE;
}

static int applies(const Subject* j, enum Constraint c) {
    if (j->selector) return c == CN_NONE || c == CN_SINGLE || c == CN_TABLE || c == CN_WITH_COMPONENTS;
    if (j->enumerated) return c == CN_NONE || c == CN_SINGLE;
    if (j->fixed == K_BITS_FIXED) return c == CN_NONE || c == CN_SINGLE;
    if (j->fixed) return c == CN_NONE || c == CN_SINGLE || c == CN_FROM || c == CN_SIZE || c == CN_TABLE;
    const Shape* s = j->shape;
    switch (c) {
    case CN_NONE: case CN_SINGLE: return 1;
    case CN_SIZE: case CN_SIZE_EXTENSIBLE: case CN_CONTAINED: return hasSize(s);
    case CN_FROM: case CN_FROM_SIZE: return isString(s);
    case CN_ELEMENTS: case CN_WITH_COMPONENT: return isArray(s);
    case CN_TABLE: return isKey(s);
    default: return 0;
    }
}

static unsigned unitBytes(const Subject* j) {
    return j->shape->unit == 0xFF ? j->width : j->shape->unit;
}

/* Bytes that `units` units of the subject's data take. */
static uint64_t dataBytes(const Subject* j, uint64_t units) {
    return j->shape->unit == 0 ? (units + 7) / 8 : units * unitBytes(j);
}

/* The subject's type, at width w: inline values hold 8 bytes of data, pointed
 * values point at 3 units (20 bits for a bit string). */
static void subjectType(Subject* j) {
    unsigned w = j->width;
    Type t = {0};
    t.name = "Subject";
    t.width = (uint16_t)w;
    if (j->selector) {
        int alt = addInteger(1);
        addField(8, alt, 0, 0);
        addField(8, alt, 0, 0x02);
        t.kind = K_CHOICE; t.extent = 2; t.valueSize = 12; t.firstMember = 0;
        j->type = addType(t);
        return;
    }
    if (j->enumerated) {
        static const int32_t list[3] = {1, 2, 3};
        t.kind = 6; t.valueSize = w; t.firstMember = (uint16_t)S.words_;
        S.words[S.words_++] = 3;
        S.words[S.words_++] = (uint32_t)(uintptr_t)list;
        j->type = addType(t);
        return;
    }
    if (j->fixed) {
        /* hostile values are tables whose fixedSize says more than valueSize */
        t.kind = j->fixed; t.tagNumber = 19; t.valueSize = 4;
        t.fixedSize = j->fixed == K_CHARS_FIXED ? 4 : 32;
        j->type = addType(t);
        return;
    }
    const Shape* s = j->shape;
    t.kind = s->kind; t.tagNumber = s->tag;
    t.dataOffset = (uint16_t)(w == 8 ? 8 : 4);
    if (s->kind == K_OID_BY_SIZE || s->kind == K_RELOID_BY_SIZE) t.fixedSize = s->pointed ? -1 : 8;
    if (s->counted) { t.extent = 4; t.firstMember = (uint16_t)addInteger(0); }
    if (s->kind == K_BMP || s->kind == K_UNIVERSAL) t.firstMember = 0; /* words[2]: the base */
    if (s->pointed) {
        t.valueSize = t.dataOffset + 4u;
        j->room = s->unit == 0 ? 20 : 3;
    } else {
        t.valueSize = t.dataOffset + 8u;
        j->room = s->unit == 0 ? 64 : 8 / unitBytes(j);
    }
    j->type = addType(t);
}

/* Fills the data of `units` units: characters '1', octets 'A', arcs 1,
 * INTEGER elements 5, bits all set. */
static void fillData(const Subject* j, uint8_t* at, uint32_t units) {
    unsigned u = unitBytes(j);
    for (uint32_t i = 0; i < units; i++) {
        if (j->shape->unit == 0) { memset(at, 0xFF, (size_t)dataBytes(j, units)); return; }
        int arcs = j->shape->kind == K_OID_INLINE || j->shape->kind == K_OID_POINTED;
        uint64_t v = j->shape->counted ? 5 : isString(j->shape) ? '1' : arcs ? 1 : 'A';
        putNumber(at + (size_t)i * u, v, u);
    }
}

/* Lays out a fitting value of the subject at `at` (valueSize bytes). */
static void fitValue(const Subject* j, uint8_t* at) {
    const Type* t = &S.types[j->type];
    if (j->selector) { putNumber(at, 1, j->width); putNumber(at + 8, 5, 4); return; }
    if (j->fixed) { memset(at, '1', t->valueSize); return; }
    if (j->enumerated) { putNumber(at, 2, j->width); return; }
    putNumber(at, j->room, j->width);
    if (j->shape->pointed) {
        uint8_t* data = newBlock((size_t)dataBytes(j, j->room));
        fillData(j, data, j->room);
        putAddress(at + t->dataOffset, data);
    } else {
        fillData(j, at + t->dataOffset, j->room);
    }
}

/* The k-th hostile number of the subject whose value lies at `at`; 0 when
 * there is none such (or, for a pointed block, when the number would still
 * fit the address space, which only the host could know to be false). */
static int hostileNumber(const Subject* j, const uint8_t* at, int k, uint64_t* out) {
    unsigned w = j->width;
    if (j->selector) {
        /* none, one past the last, all bits, the top bit, and a number
         * whose low half names the first alternative */
        const uint64_t sel[] = {0, 3, widthMax(w), widthTop(w),
                                w == 2 ? 0x101 : w == 4 ? 0x10001 : w == 8 ? 0x100000001ull : 0};
        if (k >= 5 || (k > 0 && sel[k] == 0)) return 0;
        *out = sel[k];
        return 1;
    }
    if (j->enumerated) {
        /* all bits, the top bit, 0, and two numbers past 32 bits whose low
         * halves are off the list and on it */
        const uint64_t n[] = {widthMax(w), widthTop(w), 0, w == 8 ? ((uint64_t)1 << 32) + 7 : 0,
                              w == 8 ? ((uint64_t)1 << 32) + 2 : 0};
        if (k >= 5 || (k > 2 && n[k] == 0)) return 0;
        *out = n[k];
        return 1;
    }
    if (j->fixed) {
        const int32_t sizes[] = {5, 64, 0x7FFFFFFF, -2};
        if (k >= 4 || w != 4) return 0; /* the width plays no part here: one run */
        *out = (uint64_t)(uint32_t)sizes[k];
        return 1;
    }
    if (!j->shape->pointed) {
        uint64_t cands[] = {j->room + 1ull, widthMax(w), widthTop(w),
                            w == 8 ? ((uint64_t)1 << 32) + j->room : 0};
        if (k >= 4 || cands[k] == 0) return 0;
        if (k == 2 && cands[2] == cands[0]) return 0;
        *out = cands[k];
        return 1;
    }
    if (w < 4) return 0; /* a 1- or 2-byte number cannot reach past the address space */
    uint32_t data;
    memcpy(&data, at + S.types[j->type].dataOffset, 4);
    uint64_t left = ((uint64_t)1 << 32) - data; /* bytes from the data to the top */
    uint64_t first = j->shape->unit == 0 ? left * 8 + 1 : left / unitBytes(j) + 1;
    uint64_t cands[] = {widthMax(w), widthTop(w), first, w == 8 ? ((uint64_t)1 << 32) + j->room : 0};
    if (k >= 4 || cands[k] == 0 || cands[k] > widthMax(w)) return 0;
    uint64_t v = cands[k];
    int overflows = j->shape->unit == 0 ? v / 8 + (v % 8 != 0) > left
                                        : v > left / unitBytes(j) || v * unitBytes(j) > left;
    if (!overflows) return 0;
    *out = v;
    return 1;
}

/* Puts the hostile number into the value at `at`. */
static void makeHostile(const Subject* j, uint8_t* at, uint64_t v) {
    if (j->fixed) {
        for (int i = 0; i < S.types_; i++)
            if (S.types[i].name == S.types[j->type].name) S.types[i].fixedSize = (int32_t)(uint32_t)v;
        return;
    }
    putNumber(at, v, j->width);
}

/* The subject's constraint list, or -1 for none; `single` is the address of
 * a fitting value for the single value and the table's key. */
static int subjectConstraint(const Subject* j, enum Constraint c, const void* single) {
    unsigned w = j->width;
    switch (c) {
    case CN_NONE: case CN_TABLE: return -1;
    case CN_SINGLE: return addEntry(0, C_SINGLE, (uint32_t)(uintptr_t)single);
    case CN_SIZE: case CN_SIZE_EXTENSIBLE: case CN_FROM_SIZE: case CN_CONTAINED: {
        uint8_t* bounds = newBlock(2 * (w >= 8 ? 8 : w));
        putNumber(bounds, 0, w);
        putNumber(bounds + (w >= 8 ? 8 : w), j->fixed ? 4 : j->room, w);
        int list = addEntry(0, C_RANGE, (uint32_t)(uintptr_t)bounds);
        int first = -1;
        if (c == CN_FROM_SIZE) {
            uint8_t* from = newBlock(3);
            from[0] = 1; from[2] = '1';
            first = addEntry(1, C_FROM, (uint32_t)(uintptr_t)from);
        }
        int size = addEntry(0, C_SIZE, (uint32_t)list);
        if (first < 0) first = size;
        if (c == CN_SIZE_EXTENSIBLE) S.types[j->type].flags |= EXTENSIBLE;
        if (c == CN_CONTAINED) {
            Type other = S.types[j->type];
            int o = addType(other);
            constrain(o, first);
            return addEntry(0, C_TYPE, (uint32_t)o);
        }
        return first;
    }
    case CN_FROM: {
        uint8_t* from = newBlock(3);
        from[0] = 1; from[2] = '1';
        return addEntry(0, C_FROM, (uint32_t)(uintptr_t)from);
    }
    case CN_ELEMENTS: {
        int32_t* bounds = newBlock(8);
        bounds[0] = 0; bounds[1] = 100;
        constrain(S.types[j->type].firstMember, addEntry(0, C_RANGE, (uint32_t)(uintptr_t)bounds));
        return -1;
    }
    case CN_WITH_COMPONENT: {
        int32_t* bounds = newBlock(8);
        bounds[0] = 0; bounds[1] = 100;
        int inner = addEntry(0, C_RANGE, (uint32_t)(uintptr_t)bounds);
        return addEntry(0, C_WITH_COMPONENT, (uint32_t)inner);
    }
    case CN_WITH_COMPONENTS: {
        /* the first alternative must be present, with its own range again */
        int32_t* bounds = newBlock(8);
        bounds[0] = 0; bounds[1] = 9;
        int inner = addEntry(0, C_RANGE, (uint32_t)(uintptr_t)bounds);
        Rule r = {2, 0x03, (uint16_t)S.types[j->type].firstMember, (uint16_t)inner};
        S.rules[S.rules_++] = r;
        return addEntry(0, C_WITH_COMPONENTS, 0);
    }
    default: return -1;
    }
}

/* --- the host ------------------------------------------------------------- */

static void* STDCALL hostEnter(Env* e, void* value, uint32_t size) { (void)e; (void)size; return value; }
static void* STDCALL hostRemap(Env* e, void* cur, void* target, uint32_t size) {
    (void)e; (void)cur; (void)size;
    return target;
}
static void STDCALL hostLeave(Env* e, void* value) { (void)e; (void)value; }
static uint32_t STDCALL hostAllocate(Env* e, uint32_t size) { (void)e; (void)size; return 0; }
static void* STDCALL hostLock(Env* e, uint32_t h) { (void)e; (void)h; return NULL; }
static void STDCALL hostUnlock(Env* e, uint32_t h, int32_t r) { (void)e; (void)h; (void)r; }
static void* STDCALL hostStorageAddress(Env* e, void* d) { (void)e; return d; }
static int32_t STDCALL hostStorageKind(Env* e, void* d) { (void)e; (void)d; return 0; }
static void STDCALL hostMemoryFunctions(Env* e, void** a, void** f, void** t) {
    (void)e;
    if (a) *a = NULL;
    if (f) *f = NULL;
    if (t) *t = NULL;
}
static const void* const hostOps[9] = {
    (void*)hostAllocate, (void*)hostLock, (void*)hostUnlock, (void*)hostEnter, (void*)hostRemap,
    (void*)hostLeave, (void*)hostStorageAddress, (void*)hostStorageKind, (void*)hostMemoryFunctions};

/* What the report saw, copied before it unwinds. */
static struct {
    int32_t code;
    int argIsErrInt;
    int64_t errInt;
    char innermost[24];
    const Frame* outermost;
    int frames;
} seen;

static void STDCALL hostReport(Env* e, int32_t code, void* arg) {
    seen.code = code;
    seen.argIsErrInt = arg == (void*)&e->errInt;
    seen.errInt = e->errInt;
    const Frame* f = e->currentFrame;
    snprintf(seen.innermost, sizeof seen.innermost, "%s", f && f->typeName ? f->typeName : "");
    seen.frames = 0;
    while (f && f->parent && seen.frames < 100000) { f = f->parent; seen.frames++; }
    seen.outermost = f;
    HOST_LONGJMP(jumpBuffer);
}

static CheckFn check;
static Env env;
static Frame outerFrame, hostFrame;
static RelationContext outermostContext;
static int failures, cases;
static char caseName[200];

#define FAIL(...)                                        \
    do {                                                 \
        printf("FAIL %s: ", caseName);                   \
        printf(__VA_ARGS__);                             \
        printf("\n");                                    \
        failures++;                                      \
    } while (0)

/* Checks `value` as PDU `pdu`, under a host frame of kind `hostKind`, and
 * compares the outcome with `x`. `innermost`, when not null, names the frame
 * a report must be located at. */
static void caseStarts(void);
static void caseEnds(void);
static int skipCase(void);

static void runCheck(int pdu, void* value, int hostKind, Expect x, const char* innermost) {
    cases++;
    memset(&seen, 0, sizeof seen);
    if (skipCase()) return;
    S.pdu[0] = (uint16_t)pdu;
    memset(&S.tables, 0, sizeof S.tables);
    S.tables.pduTypes = S.pdu;
    S.tables.types = S.types;
    S.tables.fields = S.fields;
    S.tables.words = S.words;
    S.tables.constraints = S.entries;
    S.tables.presenceRules = S.rules;

    memset(&outerFrame, 0, sizeof outerFrame);
    outerFrame.typeName = "outer";
    outerFrame.frameKind = 2;
    memset(&hostFrame, 0, sizeof hostFrame);
    hostFrame.parent = &outerFrame;
    hostFrame.typeName = "host";
    hostFrame.frameKind = hostKind;
    memset(&env, 0, sizeof env);
    memset(&outermostContext, 0, sizeof outermostContext);
    env.reportError = hostReport;
    env.currentFrame = &hostFrame;
    env.tables = &S.tables;
    env.ops = hostOps;
    env.relationCounter = 1;
    env.relationContexts = (uint32_t)(uintptr_t)&outermostContext;
    if (S.sets[0].first) {
        env.objectSets = S.sets;
        env.hostFlags = 0x40;
        env.objectSetFlags = S.setFlags; /* 0: the set is not extensible */
    }
    memset(&seen, 0, sizeof seen);
    seen.code = -100;

    caseStarts();
    if (HOST_SETJMP(jumpBuffer) == 0) {
        int32_t result = check(&env, 1, value, &S.tables);
        caseEnds();
        if (x.code > 0) FAIL("returned %d, expected code %d", (int)result, x.code);
        else if (result != 0) FAIL("returned %d", (int)result);
        if (env.currentFrame != &hostFrame) FAIL("the host's frame is not current after the return");
        return;
    }
    caseEnds();
    if (seen.outermost != &outerFrame) FAIL("code %d: the location chain does not end at the host's frame", (int)seen.code);
    if (x.code == -1) return;
    if (x.code == 0) {
        FAIL("reported code %d (errInt %lld)", (int)seen.code, (long long)seen.errInt);
        return;
    }
    if (seen.code != x.code) {
        FAIL("code %d (errInt %lld), expected %d", (int)seen.code, (long long)seen.errInt, x.code);
        return;
    }
    if (x.checkNumber && (!seen.argIsErrInt || (uint64_t)seen.errInt != x.number))
        FAIL("code %d with errInt %llu (argument %s), expected %llu", x.code,
             (unsigned long long)seen.errInt, seen.argIsErrInt ? "errInt" : "elsewhere",
             (unsigned long long)x.number);
    if (innermost && strcmp(seen.innermost, innermost) != 0)
        FAIL("code %d located at %s, expected %s", x.code, seen.innermost, innermost);
}

/* --- the placed cases ----------------------------------------------------- */

static int positionApplies(enum Position p, enum Whole w, enum Constraint c) {
    if (w == W_INNER)
        return (p == P_SEQUENCE || p == P_ARRAY || p == P_POINTED || p == P_LIST || p == P_DLIST) && c != CN_NONE &&
               c != CN_TABLE && c != CN_ELEMENTS && c != CN_SIZE_EXTENSIBLE;
    if (w == W_SINGLE) return p != P_TOP && c == CN_NONE;
    return 1;
}

/* Places the subject's value (`fit`) at position p of a whole of its own
 * type; `second` is the subject's value for the hostile place. Returns the
 * whole's type and value; *outSubject is where the hostile value lies. */
static int placeWhole(const Subject* j, enum Position p, void** outValue, uint8_t** outSubject) {
    const Type* st = &S.types[j->type];
    uint32_t vs = st->valueSize, ext = vs;
    Type t = {0};
    t.name = "Whole";
    uint8_t* v;
    switch (p) {
    case P_TOP:
        v = newBlock(vs);
        fitValue(j, v);
        *outValue = *outSubject = v;
        return j->type;
    case P_SEQUENCE: {
        int a = addInteger(1);
        t.kind = K_SEQUENCE; t.width = 1; t.extent = 2; t.valueSize = 8 + vs;
        t.firstMember = (uint16_t)S.fields_;
        addField(4, a, 0, 0x02); /* mandatory: its bit is never tested */
        addField(8, j->type, 1, 0x03);
        v = newBlock(t.valueSize);
        v[0] = 0xC0; /* a's bit, and b present */
        putNumber(v + 4, 7, 4);
        fitValue(j, v + 8);
        *outValue = v; *outSubject = v + 8;
        return addType(t);
    }
    case P_POINTER: {
        Type ref = *st;
        ref.flags |= INDIRECT;
        int r = addType(ref);
        t.kind = K_SEQUENCE; t.width = 1; t.extent = 1; t.valueSize = 8;
        t.firstMember = (uint16_t)addField(4, r, -1, 0x03);
        v = newBlock(8);
        uint8_t* inner = newBlock(vs);
        fitValue(j, inner);
        putAddress(v + 4, inner);
        *outValue = v; *outSubject = inner;
        return addType(t);
    }
    case P_CHOICE: {
        int a = addInteger(1);
        t.kind = K_CHOICE; t.width = 4; t.extent = 2; t.valueSize = 8 + vs;
        t.firstMember = (uint16_t)addField(8, a, 0, 0x02);
        addField(8, j->type, 0, 0x02);
        v = newBlock(t.valueSize);
        putNumber(v, 2, 4);
        fitValue(j, v + 8);
        *outValue = v; *outSubject = v + 8;
        return addType(t);
    }
    case P_ARRAY:
        t.kind = K_SEQ_OF_ARRAY; t.width = 4; t.dataOffset = 8; t.extent = ext; t.valueSize = 8 + 2 * ext;
        t.firstMember = (uint16_t)j->type;
        v = newBlock(t.valueSize);
        putNumber(v, 2, 4);
        fitValue(j, v + 8);
        fitValue(j, v + 8 + ext);
        *outValue = v; *outSubject = v + 8 + ext;
        return addType(t);
    case P_POINTED: {
        t.kind = K_SEQ_OF_POINTED; t.width = 4; t.dataOffset = 4; t.extent = ext; t.valueSize = 8;
        t.firstMember = (uint16_t)j->type;
        v = newBlock(8);
        uint8_t* elements = newBlock(2 * ext);
        putNumber(v, 2, 4);
        fitValue(j, elements);
        fitValue(j, elements + ext);
        putAddress(v + 4, elements);
        *outValue = v; *outSubject = elements + ext;
        return addType(t);
    }
    case P_LIST:
    case P_DLIST: {
        /* a node: the next node's address, for kind 48 the previous one's
         * (never followed), then the element */
        uint32_t links = p == P_LIST ? 4 : 8;
        t.kind = p == P_LIST ? K_SEQ_OF_LIST : 48; t.width = 4; t.dataOffset = (uint16_t)links;
        t.extent = vs; t.valueSize = 4;
        t.firstMember = (uint16_t)j->type;
        v = newBlock(4);
        uint8_t* first = newBlock(links + vs);
        uint8_t* second = newBlock(links + vs);
        fitValue(j, first + links);
        fitValue(j, second + links);
        putAddress(first, second);
        if (p == P_DLIST) putAddress(second + 4, first);
        putAddress(v, first);
        *outValue = v; *outSubject = second + links;
        return addType(t);
    }
    default: abort();
    }
}

/* The constraint of the whole: the subject's list inside it (WITH
 * COMPONENTS or WITH COMPONENT), or a single value equal to a fitting whole. */
static void constrainWhole(const Subject* j, int whole, enum Position p, enum Whole w, int list) {
    if (w == W_INNER) {
        S.types[j->type].flags &= (uint8_t)~CONSTRAINED;
        if (p == P_SEQUENCE) {
            Rule r = {2, 0x03, (uint16_t)(S.types[whole].firstMember + 1), (uint16_t)list};
            S.rules[S.rules_++] = r;
            constrain(whole, addEntry(0, C_WITH_COMPONENTS, (uint32_t)(S.rules_ - 1)));
        } else {
            constrain(whole, addEntry(0, C_WITH_COMPONENT, (uint32_t)list));
        }
    } else if (w == W_SINGLE) {
        /* the same layout built again, fitting throughout */
        void* single;
        uint8_t* unused;
        int fields = S.fields_, types = S.types_;
        placeWhole(j, p, &single, &unused);
        S.fields_ = fields; S.types_ = types;
        /* a list's single value is its first node, not the word that holds it */
        if (p == P_LIST || p == P_DLIST) memcpy(&single, single, 4);
        constrain(whole, addEntry(0, C_SINGLE, (uint32_t)(uintptr_t)single));
    }
}

/* Adds the object set of a table constraint: one object, a fitting value of
 * the subject as its key. */
static int tableConstraint(const Subject* j) {
    uint8_t* key = newBlock(S.types[j->type].valueSize);
    fitValue(j, key);
    S.node.object = key;
    S.sets[0].first = &S.node;
    int keyField = addField(0, j->type, 0, 0);
    return addEntry(0, C_TABLE, (uint32_t)keyField);
}

static Expect expectFor(const Subject* j, enum Constraint c, enum Whole w, int hostile,
                        uint64_t n) {
    Expect x = {0, 0, 0};
    if (!hostile) return x;
    if (j->fixed) { x.code = -1; return x; }
    if (j->enumerated) {
        /* Both the single value and the value list compare the whole
         * number: one that 32 bits do not hold is on no list, and is
         * reported whole. The type's own list comes before its value list;
         * the whole's constraints after the walk of its parts. */
        unsigned bits = 8 * (j->width >= 8 ? 8 : j->width);
        int64_t full = bits == 64 ? (int64_t)n : (int64_t)(n << (64 - bits)) >> (64 - bits);
        int32_t low = (int32_t)(uint32_t)full;
        int fits = (int64_t)low == full;
        int onList = fits && low >= 1 && low <= 3;
        x.checkNumber = 1;
        if (c == CN_SINGLE && (w != W_INNER || onList)) { x.code = 16; x.number = (uint64_t)full; return x; }
        if (onList) { x.checkNumber = 0; x.code = w == W_SINGLE ? 20 : 0; return x; }
        x.code = 33;
        x.number = fits ? (uint64_t)(int64_t)low : (uint64_t)full;
        return x;
    }
    if (j->selector) {
        if (c == CN_WITH_COMPONENTS) x.code = -1;
        else if (c == CN_SINGLE || w == W_SINGLE) x.code = 20;
        else if (c == CN_TABLE) x.code = 31;
        return x;
    }
    x.code = j->shape->counted ? 25 : 24;
    x.checkNumber = 1;
    x.number = n;
    return x;
}

static void runPlacedCases(void) {
    Subject subjects[sizeof kShapes / sizeof kShapes[0] * 4 + 10];
    int n = 0;
    for (size_t s = 0; s < sizeof kShapes / sizeof kShapes[0]; s++)
        for (size_t w = 0; w < 4; w++) {
            Subject j = {&kShapes[s], 0, 0, kWidths[w], 0, 0, 0};
            subjects[n++] = j;
        }
    for (size_t w = 0; w < 4; w++) {
        Subject j = {NULL, 1, 0, kWidths[w], 0, 0, 0};
        subjects[n++] = j;
    }
    for (size_t w = 0; w < 4; w++) {
        Subject j = {NULL, 0, 0, kWidths[w], 0, 0, 1};
        subjects[n++] = j;
    }
    Subject fixedChars = {NULL, 0, K_CHARS_FIXED, 4, 0, 0, 0}, fixedBits = {NULL, 0, K_BITS_FIXED, 4, 0, 0, 0};
    subjects[n++] = fixedChars;
    subjects[n++] = fixedBits;

    for (int si = 0; si < n; si++)
        for (int c = 0; c < CN_COUNT; c++) {
            if (!applies(&subjects[si], (enum Constraint)c)) continue;
            for (int p = 0; p < P_COUNT; p++)
                for (int w = 0; w < W_COUNT; w++)
                    for (int k = -1; k < 5; k++)
                        for (int hostKind = 2; hostKind <= 3; hostKind++) {
                            Subject j = subjects[si];
                            if (hostKind == 3 && p != P_TOP) continue;
                            if (!positionApplies((enum Position)p, (enum Whole)w, (enum Constraint)c)) continue;
                            schemaReset();
                            subjectType(&j);
                            uint8_t* single = newBlock(S.types[j.type].valueSize);
                            fitValue(&j, single);
                            int list = c == CN_TABLE ? tableConstraint(&j)
                                                     : subjectConstraint(&j, (enum Constraint)c, single);
                            if (list >= 0) constrain(j.type, list);
                            void* value;
                            uint8_t* at;
                            int whole = placeWhole(&j, (enum Position)p, &value, &at);
                            if (w == W_INNER && list < 0) { freeBlocks(); continue; }
                            constrainWhole(&j, whole, (enum Position)p, (enum Whole)w, list);
                            uint64_t number = 0;
                            if (k >= 0) {
                                if (!hostileNumber(&j, at, k, &number)) { freeBlocks(); continue; }
                                makeHostile(&j, at, number);
                            }
                            const char* what = j.enumerated ? "ENUMERATED" : j.selector ? "CHOICE selector" : j.fixed == K_CHARS_FIXED ? "kind 22, fixedSize" : j.fixed ? "kind 2, fixedSize" : j.shape->name;
                            snprintf(caseName, sizeof caseName, "%s, width %u, %s, at %s%s, host frame %d, %s%llu",
                                     what, j.width, kConstraintNames[c], kPositionNames[p],
                                     kWholeNames[w], hostKind, k < 0 ? "fitting: " : "hostile: ",
                                     (unsigned long long)(k < 0 ? (j.selector ? 1 : j.room) : number));
                            Expect x = expectFor(&j, (enum Constraint)c, (enum Whole)w, k >= 0, number);
                            int named = hostKind == 2 || p != P_TOP;
                            runCheck(whole, value, hostKind, x, named && x.checkNumber && !j.enumerated ? "Subject" : NULL);
                            freeBlocks();
                        }
        }
}

/* --- chains, cycles and elements of no storage ------------------------------ */

enum Chain { CH_SEQUENCE, CH_SEQUENCE_RULES, CH_SEQUENCE_SINGLE, CH_CHOICE, CH_LIST_KIDS, CH_POINTED_KIDS };
static const char* const kChainNames[] = {
    "Node ::= SEQUENCE { val INTEGER (0..9), next Node OPTIONAL } behind a pointer",
    "the same, WITH COMPONENTS { val PRESENT } on every level",
    "the same, a single value of the whole",
    "T ::= CHOICE { leaf INTEGER (0..9), more T } behind a pointer",
    "T ::= SEQUENCE { kids SEQUENCE OF T } in list form",
    "T ::= SEQUENCE { kids SEQUENCE OF T } in pointed form"};

/* The types of chain shape `c`; returns the top type. The level record
 * has `level` bytes; *outLink is the offset of the link to the next level. */
static int chainTypes(enum Chain c, uint32_t* outLevel, uint32_t* outLink) {
    int val = addInteger(1);
    Type t = {0};
    t.name = "Node";
    if (c == CH_CHOICE) {
        t.kind = K_CHOICE; t.width = 4; t.extent = 2; t.valueSize = 8;
        t.firstMember = (uint16_t)addField(4, val, 0, 0x02);
        addField(4, val + 2, 0, 0x02); /* `more`: the indirect copy below */
        int node = addType(t);
        t.flags = INDIRECT;
        addType(t);
        *outLevel = 8; *outLink = 4;
        return node;
    }
    if (c == CH_LIST_KIDS || c == CH_POINTED_KIDS) {
        /* T at index val+1: SEQUENCE { kids } with kids at 4; the element type is T */
        t.kind = K_SEQUENCE; t.width = 1; t.extent = 1; t.valueSize = c == CH_LIST_KIDS ? 8 : 12;
        t.firstMember = (uint16_t)addField(4, val + 2, 0, 0x02);
        int node = addType(t);
        Type kids = {0};
        kids.kind = c == CH_LIST_KIDS ? K_SEQ_OF_LIST : K_SEQ_OF_POINTED;
        kids.width = 4; kids.dataOffset = 4;
        kids.extent = t.valueSize; kids.valueSize = c == CH_LIST_KIDS ? 4 : 8;
        kids.firstMember = (uint16_t)node;
        addType(kids);
        *outLevel = t.valueSize; *outLink = 4;
        return node;
    }
    t.kind = K_SEQUENCE; t.width = 1; t.extent = 2; t.valueSize = 12;
    t.firstMember = (uint16_t)addField(4, val, 0, 0x02);
    addField(8, val + 2, -1, 0x03);
    int node = addType(t);
    t.flags = INDIRECT;
    addType(t);
    if (c == CH_SEQUENCE_RULES) {
        Rule r = {2, 0x01, 0, 0};
        S.rules[S.rules_++] = r;
        constrain(node, addEntry(0, C_WITH_COMPONENTS, 0));
        S.types[node + 1].flags |= CONSTRAINED;
        S.types[node + 1].firstConstraint = S.types[node].firstConstraint;
    }
    *outLevel = 12; *outLink = 8;
    return node;
}

/* Builds a chain of `levels` levels of shape c; the last level's link goes
 * back to level `back` (counted from 0), or nowhere when back < 0. */
static uint8_t* chainValue(enum Chain c, int levels, int back, uint32_t level, uint32_t link) {
    uint8_t** at = malloc(sizeof *at * (size_t)levels);
    if (!at) abort();
    for (int i = 0; i < levels; i++) {
        at[i] = newBlock(level);
        if (c == CH_CHOICE) putNumber(at[i], 1, 4), putNumber(at[i] + 4, 5, 4);
        else if (c == CH_SEQUENCE || c == CH_SEQUENCE_RULES || c == CH_SEQUENCE_SINGLE) {
            at[i][0] = 0x80; /* val's bit */
            putNumber(at[i] + 4, 5, 4);
        }
    }
    for (int i = 0; i < levels; i++) {
        int next = i + 1 < levels ? i + 1 : back;
        if (next < 0) continue;
        uint8_t* target = at[next];
        if (c == CH_CHOICE) putNumber(at[i], 2, 4);
        if (c == CH_LIST_KIDS) {
            /* one node holding the next level's record */
            uint8_t* node = newBlock(4 + level);
            memcpy(node + 4, target, level); /* a copy: the list holds the element data */
            putAddress(at[i] + link, node);
            continue;
        }
        if (c == CH_POINTED_KIDS) {
            putNumber(at[i] + link, 1, 4);
            putAddress(at[i] + link + 4, target);
            continue;
        }
        putAddress(at[i] + link, target);
    }
    uint8_t* top = at[0];
    free(at);
    return top;
}

static void runChainCases(void) {
    static const struct { const char* name; int levels, back; int code; } kDepths[] = {
        {"10 levels", 10, -1, 0},
        {"500 levels, within any limit that fits a 1 MiB stack", 500, -1, 0},
        {"5,440 levels (crashed a 1 MiB stack)", 5440, -1, 67},
        {"100,000 levels", 100000, -1, 67},
        {"a level pointing at itself", 1, 0, 67},
        {"3 levels, the last pointing at the first", 3, 0, 67},
        {"4 levels, the last pointing at the second", 4, 1, 67},
    };
    for (int c = 0; c <= CH_POINTED_KIDS; c++)
        for (size_t d = 0; d < sizeof kDepths / sizeof kDepths[0]; d++) {
            /* a list copies each level into its node, so a list cannot point back */
            if (c == CH_LIST_KIDS && kDepths[d].back >= 0) continue;
            schemaReset();
            uint32_t level, link;
            int node = chainTypes((enum Chain)c, &level, &link);
            uint8_t* value;
            if (c == CH_LIST_KIDS) {
                /* built from the innermost level out, each node a copy of the level below */
                uint8_t* below = NULL;
                for (int i = 0; i < kDepths[d].levels; i++) {
                    uint8_t* rec = newBlock(level);
                    if (below) {
                        uint8_t* n1 = newBlock(4 + level);
                        memcpy(n1 + 4, below, level);
                        putAddress(rec + link, n1);
                    }
                    below = rec;
                }
                value = below;
            } else {
                value = chainValue((enum Chain)c, kDepths[d].levels, kDepths[d].back, level, link);
            }
            if (c == CH_SEQUENCE_SINGLE)
                constrain(node, addEntry(0, C_SINGLE,
                                         (uint32_t)(uintptr_t)chainValue(CH_SEQUENCE, kDepths[d].levels, kDepths[d].back, level, link)));
            snprintf(caseName, sizeof caseName, "%s, %s", kChainNames[c], kDepths[d].name);
            Expect x = {kDepths[d].code, 0, 0};
            runCheck(node, value, 2, x, NULL);
            if (x.code == 67 && seen.code == 67 && (seen.errInt <= 0 || !seen.argIsErrInt))
                FAIL("code 67 with errInt %lld", (long long)seen.errInt);
            freeBlocks();
        }
}

/* A list of INTEGER (0..100) whose last node links back; and arrays of
 * NULL (extent 0) whose count is huge. */
static void runListAndEmptyCases(void) {
    static const struct { const char* name; int nodes, back; } kLists[] = {
        {"a node linking to itself", 1, 0},
        {"5 nodes, the last back to the first", 5, 0},
        {"5 nodes, the last back to itself", 5, 4},
        {"1000 nodes, the last back to the 500th", 1000, 499},
    };
    static const char* const kListConstraints[] = {"none", "SIZE (0..10)", "WITH COMPONENT (0..100)"};
    for (size_t l = 0; l < sizeof kLists / sizeof kLists[0]; l++)
        for (int c = 0; c < 3; c++)
            for (int form = 0; form < 4; form++) {
                /* SET OF and SEQUENCE OF, with one link word and with two */
                static const int kListKinds[4] = {15, K_SEQ_OF_LIST, 47, 48};
                int kind = kListKinds[form];
                uint32_t links = kind >= 47 ? 8 : 4;
                schemaReset();
                int element = addInteger(1);
                Type t = {0};
                t.name = "List"; t.kind = kind; t.width = 4; t.dataOffset = (uint16_t)links; t.extent = 4; t.valueSize = 4;
                t.firstMember = (uint16_t)element;
                int list = addType(t);
                if (c == 1) {
                    uint32_t* bounds = newBlock(8);
                    bounds[0] = 0; bounds[1] = 10;
                    int range = addEntry(0, C_RANGE, (uint32_t)(uintptr_t)bounds);
                    constrain(list, addEntry(0, C_SIZE, (uint32_t)range));
                } else if (c == 2) {
                    constrain(list, addEntry(0, C_WITH_COMPONENT, S.types[element].firstConstraint));
                }
                uint8_t* value = newBlock(4);
                uint8_t* prev = value;
                uint8_t* nodes[1000];
                for (int i = 0; i < kLists[l].nodes; i++) {
                    nodes[i] = newBlock(links + 4);
                    putNumber(nodes[i] + links, 5, 4);
                    putAddress(prev, nodes[i]); /* the value's word, then each node's next */
                    prev = nodes[i];
                }
                putAddress(prev, nodes[kLists[l].back]);
                snprintf(caseName, sizeof caseName, "list (kind %d) of INTEGER, %s, %s", kind, kLists[l].name,
                         kListConstraints[c]);
                Expect x = {67, 0, 0};
                /* with SIZE (0..10), a list past 10 elements may be too long before it is seen to close */
                if (c == 1 && kLists[l].nodes > 10) x.code = -1;
                runCheck(list, value, 2, x, NULL);
                if (seen.code == 67 && (seen.errInt < 1 || seen.errInt > kLists[l].nodes + 1 || !seen.argIsErrInt))
                    FAIL("code 67 with element number %lld", (long long)seen.errInt);
                freeBlocks();
            }

    static const uint64_t kCounts[] = {0xFFFFFFFFu, ((uint64_t)1 << 32) + 3, (uint64_t)1 << 63, UINT64_MAX};
    static const char* const kEmptyConstraints[] = {"none", "SIZE (0..10)", "WITH COMPONENT (NULL)"};
    for (int kind = K_SEQ_OF_ARRAY; kind <= K_SEQ_OF_POINTED; kind += 2) /* 17, 19 */
        for (size_t n = 0; n < 4; n++)
            for (int c = 0; c < 3; c++) {
                schemaReset();
                Type nul = {0};
                nul.kind = K_NULL;
                int element = addType(nul);
                Type t = {0};
                t.name = "Empties"; t.kind = kind; t.width = 8; t.dataOffset = 8; t.extent = 0;
                t.valueSize = kind == K_SEQ_OF_ARRAY ? 8 : 12;
                t.firstMember = (uint16_t)element;
                int type = addType(t);
                if (c == 1) {
                    uint64_t* bounds = newBlock(16);
                    bounds[0] = 0; bounds[1] = 10;
                    int range = addEntry(0, C_RANGE, (uint32_t)(uintptr_t)bounds);
                    constrain(type, addEntry(0, C_SIZE, (uint32_t)range));
                } else if (c == 2) {
                    int inner = addEntry(0, 0, 0);
                    constrain(type, addEntry(0, C_WITH_COMPONENT, (uint32_t)inner));
                }
                uint8_t* value = newBlock(t.valueSize);
                putNumber(value, kCounts[n], 8);
                if (kind == K_SEQ_OF_POINTED) putAddress(value + 8, newBlock(0));
                snprintf(caseName, sizeof caseName, "SEQUENCE OF NULL (kind %d, extent 0), count %llu, %s", kind,
                         (unsigned long long)kCounts[n], kEmptyConstraints[c]);
                Expect x = {c == 1 ? 25 : 0, c == 1, kCounts[n]};
                runCheck(type, value, 2, x, NULL);
                freeBlocks();
            }
}

/* --- running ------------------------------------------------------------------ */

/* The walk runs on a thread of its own with the stack a host gives it: 1 MiB,
 * more under AddressSanitizer, whose frames are larger. */
#if defined(__SANITIZE_ADDRESS__)
#define WALK_STACK (16u << 20)
#else
#define WALK_STACK (1u << 20)
#endif
#define CASE_SECONDS 10

static void runAll(void) {
    runPlacedCases();
    runChainCases();
    runListAndEmptyCases();
}

#ifdef _WIN32
/* No fork here: a crash ends the run; a hang is ended by the watchdog. */
static DWORD WINAPI walkThread(LPVOID unused) { (void)unused; runAll(); return 0; }
static DWORD WINAPI watchdog(LPVOID unused) {
    (void)unused;
    for (int last = -1, still = 0;; Sleep(1000)) {
        still = cases == last ? still + 1 : 0;
        last = cases;
        if (still >= CASE_SECONDS) {
            printf("FAIL %s: no end in %d s\n", caseName, CASE_SECONDS);
            fflush(stdout);
            ExitProcess(1);
        }
    }
}
static void runIsolated(void) {
    CreateThread(NULL, 0, watchdog, NULL, 0, NULL);
    HANDLE t = CreateThread(NULL, WALK_STACK, walkThread, NULL, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    WaitForSingleObject(t, INFINITE);
}
static void caseStarts(void) {}
static void caseEnds(void) {}
static int skipCase(void) { return 0; }
#else
/* The cases run in a child; the shared page says which case it is in, so
 * that after a crash or a hang the parent names it and a new child goes on
 * with the next one. */
static struct Progress {
    int current, failures;
    char name[200];
} * progress;
static int resumeAfter;

static void caseStarts(void) {
    progress->current = cases;
    memcpy(progress->name, caseName, sizeof progress->name);
    fflush(stdout);
    alarm(CASE_SECONDS);
}
static void caseEnds(void) { alarm(0); }
static int skipCase(void) { return cases <= resumeAfter; }

static void* walkThread(void* unused) { (void)unused; runAll(); return NULL; }

static void runIsolated(void) {
    progress = mmap(NULL, sizeof *progress, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (progress == MAP_FAILED) abort();
    for (resumeAfter = 0;;) {
        fflush(stdout);
        progress->current = resumeAfter;
        pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); /* no child outlives the run */
            failures = 0;
            pthread_attr_t attr;
            pthread_t t;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, WALK_STACK);
            if (pthread_create(&t, &attr, walkThread, NULL) != 0) abort();
            pthread_join(t, NULL);
            progress->failures += failures;
            progress->current = -cases; /* the end */
            fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && progress->current <= 0) {
            cases = -progress->current;
            break;
        }
        if (WIFSIGNALED(status))
            printf("FAIL %s: %s\n", progress->name,
                   WTERMSIG(status) == SIGALRM ? "no end in " "10 s" : strsignal(WTERMSIG(status)));
        else
            printf("FAIL %s: the run ended with status %d\n", progress->name, WEXITSTATUS(status));
        progress->failures++;
        if (progress->current <= resumeAfter) break; /* outside any case: no going on */
        resumeAfter = progress->current;
    }
    failures = progress->failures;
}
#endif

static CheckFn loadCheckEntry(void) {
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

int main(void) {
    check = loadCheckEntry();
    runIsolated();
    printf("%d cases, %d failures\n", cases, failures);
    return failures ? 1 : 0;
}
