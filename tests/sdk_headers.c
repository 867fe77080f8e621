/* Compiled as C99 and as C++11 by every compiler a host may use
 * (tests/sdk_headers.cmake), against a copy of include/valchek/ alone: the
 * SDK's headers need nothing beside them, and a host's callbacks of each
 * type take the contract's calling conventions. */
#include <valchek/valchek.h>

static void VALCHEK_STDCALL report(HostEnv* env, int32_t code, void* arg) {
    env->errCode = code;
    env->errArg = arg;
}

static HostHandle VALCHEK_STDCALL allocate(HostEnv* env, uint32_t size) {
    (void)env;
    return (HostHandle)size;
}

static void* VALCHEK_CDECL alloc(HostEnv* env, uint32_t size) {
    (void)env;
    (void)size;
    return NULL;
}

static const ConstraintEntry entries[] = {{LINK_LAST, CONSTRAINT_SIZE, 0, 0}};

int sdk_headers_use(HostEnv* env, const SchemaTables* tables);

int sdk_headers_use(HostEnv* env, const SchemaTables* tables) {
    ReportErrorFn r = report;
    AllocateFn a = allocate;
    AllocFn m = alloc;
    CheckPduValueFn check = valchekTbl;
    const ErrorCodeInfo* info = errorCodeInfo(ERR_SIZE_STRING);
    (void)r;
    (void)a;
    (void)m;
    return check ? check(env, 1, NULL, tables)
                 : (int)(info->argument + entries[0].kind + KIND_COUNT + FRAME_ROOT);
}
