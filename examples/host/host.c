/* A host of the valchek library built from what a user installs: the
 * headers <valchek/valchek.h> and tables that `valchek schema --emit c` and
 * `--emit h` wrote from examples/snmp/snmpv2-pdu.asn (as snmp_tables.c and
 * snmp_tables.h). It checks two GetRequest PDUs laid out in the header's C
 * types: one that conforms, and one whose request-id lies outside
 * -214783648..214783647 (code 21). Exits 0 when the verdicts are those. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "snmp_tables.h"

/* A report never returns: the host jumps back to its own call. MinGW's
 * longjmp unwinds through frames it knows; GCC's builtin pair does not ask. */
#if defined(_WIN32) && defined(__GNUC__)
static void* jump[5];
#define HOST_SETJMP() __builtin_setjmp(jump)
#define HOST_LONGJMP() __builtin_longjmp(jump, 1)
#else
static jmp_buf jump;
#define HOST_SETJMP() setjmp(jump)
#define HOST_LONGJMP() longjmp(jump, 1)
#endif

/* Handles are block addresses: the library asks for memory only for
 * relations and contained values, which these tables hold none of. */
static HostHandle VALCHEK_STDCALL allocate(HostEnv* e, uint32_t n) { (void)e; return (HostHandle)calloc(1, n ? n : 1); }
static void* VALCHEK_STDCALL lock(HostEnv* e, HostHandle h) { (void)e; return (void*)h; }
static void VALCHEK_STDCALL unlock(HostEnv* e, HostHandle h, int32_t release) { (void)e; if (release) free((void*)h); }
static void* VALCHEK_STDCALL enter(HostEnv* e, void* v, uint32_t n) { (void)e; (void)n; return v; }
static void* VALCHEK_STDCALL remap(HostEnv* e, void* c, void* t, uint32_t n) { (void)e; (void)c; (void)n; return t; }
static void VALCHEK_STDCALL leave(HostEnv* e, void* v) { (void)e; (void)v; }
static void* VALCHEK_STDCALL address(HostEnv* e, void* d) { (void)e; return d; }
static int32_t VALCHEK_STDCALL storage(HostEnv* e, void* d) { (void)e; (void)d; return 0; }
static void* VALCHEK_CDECL memAlloc(HostEnv* e, uint32_t n) { (void)e; return malloc(n ? n : 1); }
static void VALCHEK_CDECL memFree(HostEnv* e, void* b) { (void)e; free(b); }
static void VALCHEK_STDCALL memory(HostEnv* e, AllocFn* a, FreeFn* f, void** third) {
    (void)e; *a = memAlloc; *f = memFree; if (third) *third = NULL;
}
static const HostOps ops = {allocate, lock, unlock, enter, remap, leave, address, storage, memory};

static int32_t reported;
static void VALCHEK_STDCALL report(HostEnv* env, int32_t code, void* arg) {
    const CheckFrame* f;
    (void)arg;
    reported = code;
    printf("violation %d at", (int)code);
    for (f = env->currentFrame; f && f->frameKind != FRAME_ROOT; f = f->parent)
        printf(" %s", f->typeName ? f->typeName : "?");
    printf(", value %lld\n", (long long)env->errInt);
    HOST_LONGJMP();
}

/* 0 when the value conforms, else the code reported. */
static int32_t check(int32_t pdu, void* value) {
    static HostEnv env;
    static CheckFrame root;
    root.frameKind = FRAME_ROOT;
    root.typeName = "host";
    memset(&env, 0, sizeof env);
    env.reportError = report;
    env.ops = &ops;
    env.operation = 2; /* check only */
    env.relationCounter = 1;
    env.currentFrame = &root;
    env.tables = &snmp_tables;
    env.relationContexts = allocate(&env, sizeof(RelationContext));
    reported = 0;
    if (HOST_SETJMP() == 0) valchekTbl(&env, pdu, value, &snmp_tables);
    unlock(&env, env.relationContexts, 1);
    return reported;
}

int main(void) {
    static uint32_t sysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    SNMPv2_PDU_VarBind binding;
    SNMPv2_PDU_PDUs pdus;
    int32_t good, bad;
    memset(&binding, 0, sizeof binding);
    binding.name.length = 9;
    binding.name.data = sysDescr;
    binding.data.choice = 2; /* unSpecified */
    memset(&pdus, 0, sizeof pdus);
    pdus.choice = 1; /* get-request */
    pdus.alternative.get_request.request_id = 42;
    pdus.alternative.get_request.variable_bindings.count = 1;
    pdus.alternative.get_request.variable_bindings.data = &binding;
    good = check(VALCHEK_PDU_SNMPv2_PDU_PDUs, &pdus);
    printf("request-id 42: %s\n", good ? "violates" : "ok");
    pdus.alternative.get_request.request_id = 300000000;
    bad = check(VALCHEK_PDU_SNMPv2_PDU_PDUs, &pdus);
    return good == 0 && bad == ERR_RANGE_SIGNED ? 0 : 1;
}
