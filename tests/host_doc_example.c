/* The worked example of docs/host.md, as a host builds it from that page
 * and the SDK's headers alone: Port, Name and Server, their constraint
 * lists, and what each value is reported with. The library is loaded by
 * path, as a host loads it. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <valchek/valchek.h>

#ifdef _WIN32
#include <windows.h>
/* The builtin pair works on a buffer of five words, hence the JumpBuffer type below, and
   __builtin_longjmp accepts no second argument but 1. */
#define HOST_SETJMP(b) __builtin_setjmp(b)
#define HOST_LONGJMP(b) __builtin_longjmp(b, 1)
typedef void* JumpBuffer[5];
#else
#include <dlfcn.h>
#define HOST_SETJMP(b) setjmp(b)
#define HOST_LONGJMP(b) longjmp(b, 1)
typedef jmp_buf JumpBuffer;
#endif

/* The HostEnv must stay the first member: the library passes back only a HostEnv pointer, and
   report casts it to MyEnv to reach the fields after it. */
typedef struct MyEnv {
    HostEnv env;
    JumpBuffer unwind;
    int32_t code;
    int64_t number;
    const char* where;
    int32_t ordinal;
} MyEnv;

/* Does not return: it copies what expect compares and then jumps back into expect. The frame is
   read before the jump, because the jump abandons the calls in progress. */
static void VALCHEK_STDCALL report(HostEnv* env, int32_t code, void* arg) {
    MyEnv* my = (MyEnv*)env;
    my->code = code;
    /* The argument counts as a number only when it is the address of errInt; with any other
       argument the number is -1. */
    my->number = arg == &env->errInt ? env->errInt : -1;
    my->where = env->currentFrame->typeName;
    /* The leaf frame names the failing type, and its parent holds the position of the member in
       Server: 1 for the name, 2 for the port. */
    my->ordinal = env->currentFrame->parent ? env->currentFrame->parent->ordinal : 0;
    HOST_LONGJMP(my->unwind);
}

/* The values already lie in memory the library can address, so the mapping callbacks hand back the
   pointer they are given and leaveValue has nothing to undo. */
static void* VALCHEK_STDCALL enterValue(HostEnv* env, void* value, uint32_t size) {
    (void)env;
    (void)size;
    return value;
}
static void* VALCHEK_STDCALL remapValue(HostEnv* env, void* current, void* target, uint32_t size) {
    (void)env;
    (void)current;
    (void)size;
    return target;
}
static void VALCHEK_STDCALL leaveValue(HostEnv* env, void* value) {
    (void)env;
    (void)value;
}

/* Indexes into types and pdus alike. PDU numbers count from 1, so Server is checked as SERVER + 1,
   which is 3. */
enum { PORT, NAME, SERVER };

static const int32_t portRange[2] = {1, 1023};
static const int32_t portOther = 8080;
static const uint8_t nameSize[2] = {1, 64};
/* A count followed by exactly that many characters. The array has no room for the literal's
   terminating null, which C allows and simply drops. */
static const struct { uint16_t n; char c[26]; } lower = {26, "abcdefghijklmnopqrstuvwxyz"};

/* The layout must agree with the descriptors in main: the name begins at offset 1 with its length
   byte and takes 1 + 64 = 65 bytes, and the padding brings port to offset 68. */
typedef struct Server {
    uint8_t present; /* bit 0 (0x80): port */
    uint8_t nameLength;
    char name[64];
    uint8_t padding[2];
    int32_t port;
} Server;

static int failures;

/* Checks one Server and compares the outcome with the expected one; code 0 means no report. The
   name may have at most 64 characters, the room in Server. */
static void expect(MyEnv* my, CheckPduValueFn entry, const SchemaTables* tables, const char* name,
                   int32_t port, int32_t code, int64_t number, const char* where, int32_t ordinal) {
    Server s;
    CheckFrame hostFrame;
    memset(&s, 0, sizeof s);
    memset(&hostFrame, 0, sizeof hostFrame);
    hostFrame.frameKind = FRAME_ROOT;
    /* Set afresh for each call, since a jump out of report skips whatever the entry would do on
       its way back. */
    my->env.currentFrame = &hostFrame;
    s.present = 0x80;
    s.port = port;
    s.nameLength = (uint8_t)strlen(name);
    memcpy(s.name, name, s.nameLength);
    my->code = 0;
    my->where = "";
    /* The first pass yields 0 and runs the check; a jump from report arrives here with 1, skips
       the call and goes on to the comparison. */
    if (!HOST_SETJMP(my->unwind)) entry(&my->env, SERVER + 1, &s, tables);
    if (my->code != code ||
        (code && (my->number != number || strcmp(my->where, where) != 0 || my->ordinal != ordinal))) {
        printf("FAIL %s/%d: code %d number %lld at %s below ordinal %d\n", name, (int)port,
               (int)my->code, (long long)my->number, my->where, (int)my->ordinal);
        failures++;
    }
}

int main(void) {
    /* Port's list is entries 0 and 1, Name's begins at entry 2. The size entry holds 4, the index
       of the range that bounds the length; that range stands after the LINK_LAST of entry 3, so it
       is not part of Name's own list. */
    static const ConstraintEntry constraints[] = {
        {LINK_UNION, CONSTRAINT_RANGE, 0, (AddressWord)portRange},
        {LINK_LAST, CONSTRAINT_SINGLE_VALUE, 0, (AddressWord)&portOther},
        {LINK_INTERSECTION, CONSTRAINT_SIZE, 0, 4},
        {LINK_LAST, CONSTRAINT_ALPHABET, 0, (AddressWord)&lower},
        {LINK_LAST, CONSTRAINT_RANGE, 0, (AddressWord)nameSize},
    };
    /* Each entry starts with the member's offset in Server and its type index. Server takes two of
       them, from firstMember 0 with extent 2. */
    static const FieldDesc fields[] = {
        {1, NAME, 0, 0, 0, 0},
        {68, PORT, 0, 0, FIELD_OPTIONAL, 0},
    };
    TypeDesc types[3];
    static const uint16_t pdus[] = {PORT, NAME, SERVER};
    static const AddressWord words[1] = {0};
    SchemaTables tables;
    HostOps ops;
    MyEnv my;
    CheckPduValueFn entry;

    /* Whatever is not assigned below must read as zero, so the clearing has to come first. */
    memset(types, 0, sizeof types);
    types[PORT].name = "Port";
    types[PORT].kind = KIND_INTEGER;
    types[PORT].width = 4;
    types[PORT].valueSize = 4;
    types[PORT].tagNumber = 2;
    types[PORT].flags = TYPE_CONSTRAINED;
    types[PORT].firstConstraint = 0;
    types[NAME].name = "Name";
    types[NAME].kind = KIND_CHARS_INLINE;
    types[NAME].width = 1;
    types[NAME].dataOffset = 1;
    types[NAME].valueSize = 65;
    types[NAME].tagNumber = TAG_IA5_STRING;
    types[NAME].flags = TYPE_CONSTRAINED;
    types[NAME].firstConstraint = 2;
    types[SERVER].name = "Server";
    types[SERVER].kind = KIND_SEQUENCE;
    types[SERVER].width = 1;
    types[SERVER].valueSize = sizeof(Server);
    types[SERVER].extent = 2;
    types[SERVER].firstMember = 0;

    memset(&tables, 0, sizeof tables);
    tables.pduTypes = pdus;
    tables.types = types;
    tables.fields = fields;
    tables.words = words;
    tables.constraints = constraints;

    memset(&ops, 0, sizeof ops);
    ops.enterValue = enterValue;
    ops.remapValue = remapValue;
    ops.leaveValue = leaveValue;
    memset(&my, 0, sizeof my);
    my.env.reportError = report;
    my.env.ops = &ops;
    my.env.tables = &tables;
    my.env.relationCounter = 1;
    my.env.operation = 2;

#ifdef _WIN32
    HMODULE lib = LoadLibraryA(LIBRARY_PATH);
    CheckPduValueFn* word = lib ? (CheckPduValueFn*)(void*)GetProcAddress(lib, VALCHEK_ENTRY_SYMBOL) : NULL;
#else
    void* lib = dlopen(LIBRARY_PATH, RTLD_NOW);
    /* The exported symbol is a variable that holds the entry's address, not the function itself,
       so it is read through once more, and both the symbol and its contents are tested for null. */
    CheckPduValueFn* word = lib ? (CheckPduValueFn*)dlsym(lib, VALCHEK_ENTRY_SYMBOL) : NULL;
#endif
    if (!word || !*word) {
        printf("cannot find %s in %s\n", VALCHEK_ENTRY_SYMBOL, LIBRARY_PATH);
        return 1;
    }
    entry = *word;

    expect(&my, entry, &tables, "web", 443, 0, 0, "", 0);
    expect(&my, entry, &tables, "web", 8080, 0, 0, "", 0);
    /* Outside the range and not 8080: the union's last entry, the single
     * value, fails last and is what is reported. */
    expect(&my, entry, &tables, "web", 9000, ERR_SINGLE_SIGNED, 9000, "Port", 2);
    /* The length 3 passes the size, then the capital W is missing from the alphabet and its
       character code is the number reported. */
    expect(&my, entry, &tables, "Web", 443, ERR_ALPHABET, 'W', "Name", 1);
    /* Length 0 is below the minimum of 1, so the size fails, and the number reported is that
       length. */
    expect(&my, entry, &tables, "", 443, ERR_SIZE_STRING, 0, "Name", 1);
    printf("%s\n", failures ? "FAILED" : "all passed");
    return failures != 0;
}
