// The command's host: what the library expects of an ASN.1 runtime, kept
// as cheap as a check allows. Every record the library asks for during a
// check (relation contexts, items, copies of frames) comes from one arena
// of the check's own, released at once when the check ends; a handle is an
// index into the check's table of blocks, so that a lock is a load. A
// report copies the code, its argument and the chain of frames, and unwinds
// out of the check.
//
// One CheckHost serves one check at a time; hosts on different threads
// share nothing but the library.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include <valchek/valchek.h>

#include "decoder.h"

namespace valchek {

// The library's check entry, loaded once per process: the library beside
// the command first (as Windows finds VALCHEK.dll in the program's folder),
// then by its installed name through the system's search. Null, with the
// reason in `why`, when neither loads.
CheckPduValueFn libraryEntry(std::string* why);

// One frame of a reported location chain, innermost first.
struct FrameInfo {
    uint32_t componentName = 0;
    std::string typeName;
    int32_t ordinal = 0;
    int32_t frameKind = 0;
};

enum class ArgKind { None, Int, Real, Text };

struct Report {
    int32_t code = 0;
    ArgKind argKind = ArgKind::None;
    int64_t intValue = 0;   // ArgKind::Int: errInt, or the size of code 45
    double realValue = 0;   // ArgKind::Real
    std::string text;       // ArgKind::Text
    std::vector<FrameInfo> chain;
};

class CheckHost {
public:
    explicit CheckHost(CheckPduValueFn entry);
    CheckHost(const CheckHost&) = delete;
    CheckHost& operator=(const CheckHost&) = delete;

    // The environment of the next check; what the command sets (operation,
    // runFlags, object sets, codec tables) is kept between checks.
    HostEnv& env() { return record_.env; }

    // Checks `value` as PDU `pdu`, or as type `pdu` of the tables when
    // `typeIndex`; true when it conforms, false with `report` filled when
    // the library reported.
    bool check(const SchemaTables* tables, int32_t pdu, void* value, bool typeIndex = false);
    const Report& report() const { return report_; }

private:
    struct Record {
        HostEnv env;  // first: the library sees only this
        CheckHost* self;
    };

    static CheckHost* of(HostEnv* env) { return reinterpret_cast<Record*>(env)->self; }
    void* block(uint32_t size);

    static void VALCHEK_STDCALL onReport(HostEnv* env, int32_t code, void* arg);
    static uint32_t VALCHEK_STDCALL opAllocate(HostEnv* env, uint32_t size);
    static void* VALCHEK_STDCALL opLock(HostEnv* env, uint32_t handle);
    static void VALCHEK_STDCALL opUnlock(HostEnv* env, uint32_t handle, int32_t release);
    static void* VALCHEK_STDCALL opEnter(HostEnv* env, void* value, uint32_t size);
    static void* VALCHEK_STDCALL opRemap(HostEnv* env, void* current, void* target, uint32_t size);
    static void VALCHEK_STDCALL opLeave(HostEnv* env, void* value);
    static void* VALCHEK_STDCALL opStorageAddress(HostEnv* env, void* data);
    static int32_t VALCHEK_STDCALL opStorageKind(HostEnv* env, void* data);
    static void VALCHEK_STDCALL opMemoryFunctions(HostEnv* env, AllocFn* allocOut, FreeFn* freeOut,
                                                  void** thirdOut);
    static void* VALCHEK_CDECL memAlloc(HostEnv* env, uint32_t size);
    static void VALCHEK_CDECL memFree(HostEnv* env, void* block);
    bool run(const SchemaTables* tables, int32_t pdu, void* value);

    Record record_;
    CheckPduValueFn entry_;
    HostOps ops_;
    CheckFrame hostFrame_{};
    Report report_;
    ber::Arena arena_;           // the check's records, freed when it ends
    std::vector<void*> blocks_;  // handle n designates blocks_[n - 1]
    uint64_t bytes_ = 0;         // asked for in this check
#ifdef _WIN32
    void* jump_[5];
#else
    jmp_buf jump_;
#endif
};

}  // namespace valchek
