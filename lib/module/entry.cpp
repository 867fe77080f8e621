// The library's entry point, its one exported word and the check entry.
// The build defines VALCHEK_BUILDING_LIBRARY: valchekTbl is exported here.
#include <valchek/valchek.h>

#include "../walker/walker.h"

namespace {

int32_t VALCHEK_STDCALL checkPduValue(HostEnv* env, int32_t pduNumber, void* value,
                                      const SchemaTables* tables) {
    const TypeDesc* type = (env->entryFlags & ENTRY_TYPE_INDEX)
                               ? &tables->types[pduNumber]
                               : &tables->types[tables->pduTypes[pduNumber - 1]];

    CheckFrame* saved = env->currentFrame;
    CheckFrame root;
    if (saved->frameKind == FRAME_ROOT) {
        root = CheckFrame{};
        root.parent = saved;
        root.frameKind = FRAME_ROOT;
        env->currentFrame = &root;
    } else {
        // The root stands in for the host's location without joining the
        // chain; the top type's frame takes the host frame's place.
        root = *saved;
        root.frameKind = FRAME_STANDIN;
        root.env = nullptr;
        root.base = nullptr;
        root.value = nullptr;
        root.offset = 0;
        root.size = 0;
    }
    root.size = (type->flags & TYPE_INDIRECT) ? 4 : type->valueSize;
    root.value = value;
    root.base = (uint8_t*)env->ops->enterValue(env, value, root.size);
    root.env = env;

    int32_t result = walkValue(tables, type, &root, 1);

    env->ops->leaveValue(env, value);
    env->currentFrame = saved;
    return result;
}

}  // namespace

extern "C" {

// The address of the check entry once the library is attached; 0 before.
VALCHEK_API CheckPduValueFn valchekTbl = nullptr;

// The build's identification string, kept in the image for what(1)-style
// tools; no code reads it.
__attribute__((used)) const char valchekIdent[] = "@(#)VALCHEK.dll 5.1 " __DATE__;

}

#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) valchekTbl = checkPduValue;
    return TRUE;
}
#else
// The ELF counterpart of process attach.
__attribute__((constructor)) static void attachLibrary() { valchekTbl = checkPduValue; }
#endif
