#include "check_host.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
// GCC's own jump: msvcrt's longjmp on x86 walks SEH records that GCC code
// does not keep.
#define HOST_SETJMP(buf) __builtin_setjmp(buf)
#define HOST_LONGJMP(buf) __builtin_longjmp(buf, 1)
#else
#include <dlfcn.h>
#include <unistd.h>
// The C library's jump, which AddressSanitizer follows to unpoison the
// frames it leaves.
#define HOST_SETJMP(buf) setjmp(buf)
#define HOST_LONGJMP(buf) longjmp(buf, 1)
#endif

namespace valchek {

namespace {

// What one check may ask the host for: past it, an allocation fails and
// the library reports the value as out of memory.
constexpr uint64_t kCheckMemory = 256u << 20;

#ifdef _WIN32
CheckPduValueFn loadEntry(std::string* why) {
    // The program's folder comes first in Windows' search.
    HMODULE lib = LoadLibraryA("VALCHEK.dll");
    void* word = lib ? reinterpret_cast<void*>(GetProcAddress(lib, VALCHEK_ENTRY_SYMBOL)) : nullptr;
    if (!word) {
        *why = "cannot load VALCHEK.dll (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return *static_cast<CheckPduValueFn*>(word);
}
#else
std::string programFolder() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

CheckPduValueFn loadEntry(std::string* why) {
    const char* name = "libvalchek.so.5";
    std::string folder = programFolder();
    std::string tried;
    // Beside the command, then wherever the system installs libraries.
    for (const std::string& path : {folder.empty() ? std::string() : folder + name, std::string(name)}) {
        if (path.empty()) continue;
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* word = lib ? dlsym(lib, VALCHEK_ENTRY_SYMBOL) : nullptr;
        if (word) return *static_cast<CheckPduValueFn*>(word);
        const char* e = dlerror();
        tried += (tried.empty() ? "" : "; ") + (e ? std::string(e) : path + ": no " VALCHEK_ENTRY_SYMBOL);
    }
    *why = "cannot load the library: " + tried;
    return nullptr;
}
#endif

}  // namespace

CheckPduValueFn libraryEntry(std::string* why) {
    static std::string failure;
    static CheckPduValueFn entry = loadEntry(&failure);
    if (!entry && why) *why = failure;
    return entry;
}

CheckHost::CheckHost(CheckPduValueFn entry) : entry_(entry) {
    std::memset(&record_, 0, sizeof record_);
    record_.self = this;
    ops_ = HostOps{opAllocate, opLock, opUnlock, opEnter, opRemap, opLeave, opStorageAddress,
                   opStorageKind, opMemoryFunctions};
    HostEnv& e = record_.env;
    e.reportError = onReport;
    e.ops = &ops_;
    e.relationCounter = 1;
    hostFrame_.frameKind = FRAME_ROOT;
    hostFrame_.typeName = "host";
    report_.chain.reserve(16);
}

bool CheckHost::run(const SchemaTables* tables, int32_t pdu, void* value) {
    if (HOST_SETJMP(jump_) == 0) {
        entry_(&record_.env, pdu, value, tables);
        return true;
    }
    return false;
}

bool CheckHost::check(const SchemaTables* tables, int32_t pdu, void* value, bool typeIndex) {
    HostEnv& e = record_.env;
    // What the library relies on at each call; a report leaves the check's
    // fields mid-way, so every one is set again.
    e.currentFrame = &hostFrame_;
    e.tables = tables;
    e.inTypeRef = 0;
    e.relationScope = 0;
    e.releaseList = 0;
    e.quiet = 0;
    e.curIndex = 0;
    e.curMode = 0;
    e.entryFlags = typeIndex ? ENTRY_TYPE_INDEX : 0;
    if (e.relationCounter == 0) e.relationCounter = 1;
    blocks_.clear();
    bytes_ = 0;
    // The outermost relation context, zeroed, where key components met
    // outside any relation owner are registered.
    e.relationContexts = opAllocate(&e, sizeof(RelationContext));
    bool conforms = run(tables, pdu, value);
    // Everything the check asked for goes at once, whatever it left.
    arena_.reset();
    blocks_.clear();
    e.relationContexts = 0;
    e.releaseList = 0;
    return conforms;
}

void* CheckHost::block(uint32_t size) {
    bytes_ += size;
    if (bytes_ > kCheckMemory) return nullptr;
    return arena_.alloc(size);
}

// --- report ------------------------------------------------------------------

void CheckHost::onReport(HostEnv* env, int32_t code, void* arg) {
    CheckHost* h = of(env);
    Report& r = h->report_;
    r.code = code;
    r.text.clear();
    if (!arg) {
        r.argKind = ArgKind::None;
    } else if (arg == &env->errReal) {
        r.argKind = ArgKind::Real;
        r.realValue = env->errReal;
    } else if (arg == env->errText) {
        r.argKind = ArgKind::Text;
        r.text.assign(env->errText, strnlen(env->errText, sizeof env->errText));
    } else {
        // errInt, or the library's own 64-bit number for code 45.
        r.argKind = ArgKind::Int;
        std::memcpy(&r.intValue, arg, 8);
    }
    // The frames may live in the library's storage: copied before the jump.
    r.chain.clear();
    size_t guard = 0;
    for (const CheckFrame* f = env->currentFrame; f && guard < 100000; f = f->parent, guard++) {
        FrameInfo fi;
        fi.componentName = f->componentName;
        if (f->typeName) fi.typeName = f->typeName;
        fi.ordinal = f->ordinal;
        fi.frameKind = f->frameKind;
        r.chain.push_back(std::move(fi));
        if (f == &h->hostFrame_) break;
    }
    HOST_LONGJMP(h->jump_);
}

// --- handles: an index into the check's blocks ---------------------------------

uint32_t CheckHost::opAllocate(HostEnv* env, uint32_t size) {
    CheckHost* h = of(env);
    void* p = h->block(size);
    if (!p) return 0;
    h->blocks_.push_back(p);
    return static_cast<uint32_t>(h->blocks_.size());
}

void* CheckHost::opLock(HostEnv* env, uint32_t handle) {
    CheckHost* h = of(env);
    return handle - 1u < h->blocks_.size() ? h->blocks_[handle - 1] : nullptr;
}

// A released record stays in the arena until the check ends.
void CheckHost::opUnlock(HostEnv*, uint32_t, int32_t) {}

// --- mapping: values lie where the command decoded them -------------------------

void* CheckHost::opEnter(HostEnv*, void* value, uint32_t) { return value; }
void* CheckHost::opRemap(HostEnv*, void*, void* target, uint32_t) { return target; }
void CheckHost::opLeave(HostEnv*, void*) {}
void* CheckHost::opStorageAddress(HostEnv*, void* data) { return data; }
int32_t CheckHost::opStorageKind(HostEnv*, void*) { return 0; }

// --- memory functions ------------------------------------------------------------

void CheckHost::opMemoryFunctions(HostEnv*, AllocFn* allocOut, FreeFn* freeOut, void**) {
    if (allocOut) *allocOut = memAlloc;
    if (freeOut) *freeOut = memFree;
}

void* CheckHost::memAlloc(HostEnv* env, uint32_t size) { return of(env)->block(size); }
void CheckHost::memFree(HostEnv*, void*) {}

}  // namespace valchek
