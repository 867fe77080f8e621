/*
 * Checks one fuzz input by building its case and running the library on it repeatedly under varied
 * host conditions, returning the text of the first broken rule or an empty string. Each run goes
 * through runOnce, which puts the value's bytes back, resets the host, calls the check and judges
 * the outcome. The first run is the baseline: its verdict is compared with the runs that follow,
 * and the allocation sizes it recorded decide which allocations are then made to fail. Notes left
 * by probe functions during a check travel through a thread-local text, so they must be collected
 * on the thread that ran the check.
 */
#include "harness.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "error_fields.h"

namespace fuzz {

namespace {

// What a probe function found wrong mid-check, on this thread.
// A constant text: thread-local objects with destructors are not safe at
// thread exit on every target the tests run on.
thread_local const char* tlProbeFailure = nullptr;

// A code is the library's when errorCodeInfo has an entry for it. verifyOutcome relies on this
// test before it reads anything through that entry.
bool isLibraryCode(int32_t code) { return errorCodeInfo(code) != nullptr; }

// What the argument of a library code designates, as the host reads it.
kit::ArgKind argumentOf(int32_t code) {
    // The entry is dereferenced without a null test, so callers must have passed the code through
    // isLibraryCode first.
    switch (errorCodeInfo(code)->argument) {
    case ERR_ARG_REAL:
        return kit::ArgKind::Real;
    case ERR_ARG_TEXT:
        return kit::ArgKind::Text;
    case ERR_ARG_NONE:
        return kit::ArgKind::None;
    default:  // errInt, or the library's own number of code 45
        return kit::ArgKind::Int;
    }
}

// Both numbers are printed whatever the message; callers with one number to show pass 0 as the
// second.
std::string describe(const char* what, int64_t a, int64_t b) {
    return std::string(what) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

// The bytes of the tables, to see that no check wrote them.
std::vector<uint8_t> tableBytes(kit::Schema& s) {
    const SchemaTables* t = s.tables();
    std::vector<uint8_t> out;
    auto append = [&](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    // The five arrays are joined whole and in a fixed order, so two results for one schema can be
    // compared byte for byte. A table with a count of 0 adds nothing.
    append(t->types, s.typeCount() * sizeof(TypeDesc));
    append(t->fields, s.fieldCount() * sizeof(FieldDesc));
    append(t->words, s.wordCount() * sizeof(uint32_t));
    append(t->constraints, s.entryCount() * sizeof(ConstraintEntry));
    append(t->presenceRules, s.ruleCount() * sizeof(PresenceRule));
    return out;
}

// The case's memory as it was laid out, to put the value back between
// checks (conversions fill open-type words in) and to see what changed.
class Snapshot {
public:
    // Must be built before the first check, while the value is still as generated. Copies are
    // matched to blocks by index, so the case's block list must not change afterwards.
    explicit Snapshot(const Case& c) {
        for (const Block& b : c.blocks) saved_.emplace_back(b.at, b.at + b.size);
        for (const OpenTypeValue* v : c.openTypes) {
            uintptr_t at = reinterpret_cast<uintptr_t>(v);
            // Ranges are half open: the second number is the first address past the word.
            fillable_.push_back({at, at + sizeof(OpenTypeValue)});
        }
        // The binary search in fillable needs this order.
        std::sort(fillable_.begin(), fillable_.end());
    }
    void restore(const Case& c) const {
        for (size_t i = 0; i < c.blocks.size(); i++)
            std::memcpy(c.blocks[i].at, saved_[i].data(), saved_[i].size());
    }
    // Whether the check wrote anything into the case's memory.
    bool written(const Case& c) const {
        // Unlike changes, this counts permitted writes to open-type words too. checkInput uses the
        // answer to decide whether two verdicts can fairly be compared.
        for (size_t i = 0; i < c.blocks.size(); i++)
            if (std::memcmp(c.blocks[i].at, saved_[i].data(), c.blocks[i].size) != 0) return true;
        return false;
    }
    // "" when only open-type words differ from the snapshot.
    std::string changes(const Case& c) const {
        for (size_t i = 0; i < c.blocks.size(); i++) {
            const Block& b = c.blocks[i];
            // Comparing the whole block first keeps the byte loop for blocks that really differ.
            if (std::memcmp(b.at, saved_[i].data(), b.size) == 0) continue;
            for (size_t j = 0; j < b.size; j++) {
                if (b.at[j] == saved_[i][j]) continue;
                if (!fillable(reinterpret_cast<uintptr_t>(b.at + j)))
                    return "the check wrote value memory outside open-type words (block " +
                           std::to_string(i) + ", byte " + std::to_string(j) + ")";
            }
        }
        return "";
    }

private:
    // Whether the byte at `at` lies in an open-type word: the ranges are
    // sorted by their start and do not overlap, so the one that may hold it
    // is the last that starts at or before it (a case of many open types
    // in large blocks would otherwise take minutes).
    bool fillable(uintptr_t at) const {
        // Pairing the address with the largest end makes a word that starts exactly there sort
        // before the search key. With a range {100, 116}, address 100 finds that range and passes
        // as 100 < 116, while 116 finds the same range and fails as 116 < 116.
        auto after = std::upper_bound(fillable_.begin(), fillable_.end(),
                                      std::make_pair(at, UINTPTR_MAX));
        // When the search stops at the first range, the address lies before every word and there
        // is no previous range to look at. The same test covers a case without open types.
        return after != fillable_.begin() && at < std::prev(after)->second;
    }

    std::vector<std::vector<uint8_t>> saved_;
    std::vector<std::pair<uintptr_t, uintptr_t>> fillable_;
};

// One check with what was recorded about it. The two size lists are in order of request, so index
// i belongs to allocation number i + 1; an empty `broken` means no rule was found broken.
struct Run {
    kit::Outcome out;
    std::vector<uint32_t> handles, blocks;
    std::string broken;
    bool wrote = false;  // conversions filled open-type words in
};

// Runs one check from a clean start. The two failure positions count from 1, and 0 injects no
// failure; the snapshot must be the one taken of this case.
Run runOnce(kit::Host& host, const Case& c, const HostSetup& setup, int failAllocateAt,
            int failMemoryAt, const Snapshot& snapshot) {
    // An earlier run may have filled open-type words in, and starting from those would make this
    // run differ from the baseline.
    snapshot.restore(c);
    prepareHost(host, setup);
    // These must follow prepareHost, which sets both positions to 0.
    host.failAllocateAt = failAllocateAt;
    host.failMemoryAt = failMemoryAt;
    // Drops a note left by an earlier check on this thread, so that it is not blamed on this one.
    takeProbeFailure();
    Run r;
    r.out = host.check(const_cast<Case&>(c).schema.tables(), c.number, c.value);
    r.handles = host.allocateSizes;
    r.blocks = host.memorySizes;
    // The first failure found is kept, in the order outcome, probe note, written memory. The probe
    // note is taken even when the outcome is already broken, which also clears it.
    r.broken = verifyOutcome(r.out, host, c.hasExclusion);
    std::string probe = takeProbeFailure();
    if (r.broken.empty() && !probe.empty()) r.broken = "mid-check: " + probe;
    if (r.broken.empty()) r.broken = snapshot.changes(c);
    r.wrote = snapshot.written(c);
    return r;
}

std::string verdictOf(const kit::Outcome& out) {
    if (!out.reported) return "returned " + std::to_string(out.result);
    return "reported " + std::to_string(out.report.code);
}

}  // namespace

// --- the host ----------------------------------------------------------------------

void prepareHost(kit::Host& host, const HostSetup& h) {
    // One host object serves many runs, so whatever an earlier run could have left in these fields
    // is overwritten here.
    HostEnv& e = host.env();
    e.operation = h.operation;
    e.runFlags = h.runFlags;
    e.encodingRules = h.encodingRules;
    e.entryFlags = h.entryFlags;
    e.hostFlags = h.hostFlags;
    e.objectSets = h.objectSets;
    e.objectSetFlags = h.objectSetFlags;
    // verifyOutcome expects these same values of quiet, curIndex and curMode after a normal
    // return; change them in both places together.
    e.quiet = 0;
    e.curIndex = 0;
    e.curMode = MODE_COMPONENT;
    e.errCode = h.errCode;
    e.errArg = nullptr;
    e.errInt = h.errInt;
    e.errReal = 0;
    std::memset(e.errText, 0, sizeof e.errText);
    e.relationCounter = h.relationCounter;
    host.hostFrame.parent = nullptr;
    host.hostFrame.frameKind = h.frameKind;
    host.hostFrame.componentName = h.frameName;
    host.hostFrame.ordinal = h.frameOrdinal;
    // This name marks the end of the frame chain: verifyOutcome and probeCheckState both look for
    // "host" on the last frame.
    host.hostFrame.typeName = "host";
    host.shadowMapping = h.shadowMapping;
    host.provideMemoryFunctions = h.memoryFunctions;
    // The null branch matters as much as the other, since it removes a function set for an earlier
    // case.
    if (h.hostManagedStorage)
        host.storageKind = [](void*) { return static_cast<int32_t>(STORAGE_HOST_MANAGED); };
    else
        host.storageKind = nullptr;
    host.storageAddress = nullptr;
    host.encodeResult = h.encodeResult;
    host.decodeResult = h.decodeResult;
    host.decodeOutput = h.decodeOutput;
    host.encodeOutput = h.encodeOutput;
    host.failAllocateAt = 0;
    host.failMemoryAt = 0;
    // verifyOutcome fails on any entry in this list, so misuse seen in an earlier run must not
    // remain.
    host.protocolErrors.clear();
}

std::string verifyOutcome(const kit::Outcome& out, const kit::Host& host, bool staleAllowed) {
    if (!host.protocolErrors.empty()) return "host interface misused: " + host.protocolErrors[0];
    if (host.liveHandles() != 0 || host.liveBlocks() != 0) return "the host could not free everything";
    // The cast is needed to call env() on a const host; the environment is only read here.
    const HostEnv& e = const_cast<kit::Host&>(host).env();
    // A normal return must leave nothing behind, so state, handles, locks and blocks are all
    // tested and the report is not looked at.
    if (!out.reported) {
        if (out.result != 0) return describe("a normal return gave a result", out.result, 0);
        if (!out.frameRestored) return "currentFrame not the host's frame after a normal return";
        if (e.quiet != 0 || e.curIndex != 0 || e.curMode != MODE_COMPONENT || e.inTypeRef != 0)
            return "quiet, curIndex, curMode or inTypeRef not restored after a normal return";
        if (!out.stateRestored) return "relationScope or relationContexts not restored";
        if (out.handlesLeft != 0) return describe("handles left live", static_cast<int64_t>(out.handlesLeft), 0);
        if (out.locksLeft != 0) return describe("locks left taken", out.locksLeft, 0);
        if (out.blocksLeft != 0) return describe("memory blocks left live", static_cast<int64_t>(out.blocksLeft), 0);
        return "";
    }
    const kit::Report& r = out.report;
    // This report leaves before the tests below, which are meant for the library's own codes. It
    // is recognised by 0 in both places, which relies on the host's errCode starting at 0.
    if (staleAllowed && r.code == 0 && r.errCode == 0) return "";
    // Has to come before argumentOf and the flags lookup below, as both dereference the entry of
    // the code.
    if (!isLibraryCode(r.code)) return describe("a report with a code not the library's", r.code, 0);
    if (r.code != 20 && r.argKind != argumentOf(r.code))
        return describe("a report whose argument is not the field its code names", r.code,
                        static_cast<int>(r.argKind));
    if (r.code == ERR_NO_MEMORY) {
        // The requested size must come from somewhere other than errInt. Sizes from 1 to 64 are
        // accepted, so 64 passes while 0 and 65 are refused.
        if (r.arg == &e.errInt) return "code 45 handed errInt, not the requested size";
        if (r.intValue <= 0 || r.intValue > 64) return describe("code 45 with an odd size", r.intValue, 0);
    } else if (r.code != ERR_NULL_VALUE && r.code != r.errCode) {
        // Code 45, handled above, and ERR_NULL_VALUE are not required to match errCode; other
        // codes are.
        return describe("the reported code is not errCode", r.code, r.errCode);
    }
    // Reported as soon as found, whatever the interpreter's state: memory,
    // null values, alphabets, enumerations, a length or count the storage
    // cannot hold (24, 25) and a value too deep or coming back to itself (67).
    bool direct = (errorCodeInfo(r.code)->flags & ERR_DIRECT) != 0;
    if (!direct && r.quiet != 0) return describe("the interpreter reported while quiet", r.code, r.quiet);
    if (out.unreachableHandles != 0 || out.unreachableBlocks != 0)
        return describe("after a report the host cannot reach what the library holds",
                        static_cast<int64_t>(out.unreachableHandles),
                        static_cast<int64_t>(out.unreachableBlocks));
    // The empty test protects the call of back() below.
    if (r.chain.empty()) return "a report without a location chain";
    if (r.chain.size() >= 100000) return "a location chain without end";
    const kit::FrameInfo& last = r.chain.back();
    if (!last.hasTypeName || last.typeName != "host")
        return "the location chain does not end at the host's frame";
    // A range test: it relies on FRAME_TYPE and FRAME_STANDIN being the lowest and highest frame
    // kinds.
    for (const kit::FrameInfo& f : r.chain)
        if (f.frameKind < FRAME_TYPE || f.frameKind > FRAME_STANDIN)
            return describe("a frame of unknown kind in the chain", f.frameKind, 0);
    return "";
}

void probeCheckState(HostEnv* env, void* value, void** baseCopy) {
    (void)value;
    // The first failure is kept until takeProbeFailure collects it, so later probe calls in the
    // same check do not replace it.
    if (tlProbeFailure) return;
    uint8_t m = env->curMode;
    if (!baseCopy)
        tlProbeFailure = "no base copy";
    else if (env->quiet > 1)
        tlProbeFailure = "quiet neither 0 nor 1";
    else if (env->inTypeRef > 1)
        tlProbeFailure = "inTypeRef neither 0 nor 1";
    else if (m != MODE_COMPONENT && m != MODE_ELEMENT && m != MODE_TYPE_REF && m != MODE_INNER)
        tlProbeFailure = "curMode none of 0, 1, 2, 11";
    // With the state already wrong, the frames are not walked.
    if (tlProbeFailure) return;
    const CheckFrame* f = env->currentFrame;
    if (!f) {
        tlProbeFailure = "no current frame";
        return;
    }
    // The limit ends the walk when the parents form a loop. A chain of 99999 parent links is
    // accepted; one of 100000 is reported as endless.
    int guard = 0;
    while (f->parent && guard < 100000) {
        f = f->parent;
        guard++;
    }
    if (guard >= 100000)
        tlProbeFailure = "a frame chain without end";
    else if (!f->typeName || std::strcmp(f->typeName, "host") != 0)
        tlProbeFailure = "the frame chain does not end at the host's frame";
}

// Reads and clears in one call, so a note is handed out once. An empty string means there was
// none.
std::string takeProbeFailure() {
    std::string s = tlProbeFailure ? tlProbeFailure : "";
    tlProbeFailure = nullptr;
    return s;
}

// --- one input -------------------------------------------------------------------------

namespace {

// Null skips the comparison with another build. Unlike the probe text this is shared by all
// threads, so set it before checks start.
CheckPduValueFn gOtherBuild = nullptr;

// What a host sees of one check, as text: two checks alike give the same.
std::string seenByHost(kit::Host& host, const Run& r) {
    // Besides the run, this reads the host's logs, so it must be called before the same host is
    // used for another check.
    std::string s = verdictOf(r.out);
    kit::ErrorFields f = kit::errorFields(host, r.out);
    s += " code " + std::to_string(f.code) + " arg " + std::to_string(static_cast<int>(f.argKind));
    switch (f.argKind) {
    case kit::ArgKind::Int:
        s += " " + std::to_string(f.intValue);
        break;
    case kit::ArgKind::Real:
        s += " " + std::to_string(f.realValue);
        break;
    case kit::ArgKind::Text:
        s += " " + f.text;
        break;
    case kit::ArgKind::None:
        break;
    }
    if (r.out.reported) {
        s += " errCode " + std::to_string(r.out.report.errCode) + " quiet " +
             std::to_string(r.out.report.quiet) + " at";
        for (const kit::FrameInfo& fr : r.out.report.chain)
            s += " " + fr.typeName + "/" + std::to_string(fr.componentName) + "/" +
                 std::to_string(fr.ordinal) + "/" + std::to_string(fr.frameKind);
    }
    // Mapping calls are compared one by one, with their order, operation and size.
    s += " maps";
    for (const kit::MapCall& m : host.mapLog)
        s += " " + std::to_string(static_cast<int>(m.op)) + ":" + std::to_string(m.size);
    // These are compared by number alone, without their contents or sizes.
    s += " storage " + std::to_string(host.storageCalls.size()) + " codecs " +
         std::to_string(host.codecLog.size()) + " allocations " +
         std::to_string(host.allocateSizes.size()) + "/" + std::to_string(host.memorySizes.size());
    return s;
}

}  // namespace

void setOtherBuild(CheckPduValueFn entry) { gOtherBuild = entry; }

// `tally` may be null. Otherwise it is updated at the end, so an input that breaks a rule adds
// nothing to the figures.
std::string checkInput(const uint8_t* data, size_t size, Tally* tally) {
    std::unique_ptr<Case> c = generateCase(data, size);
    // Taken before the first check, as the reference for the comparison after the baseline.
    std::vector<uint8_t> tables = tableBytes(c->schema);
    Snapshot snapshot(*c);
    kit::Host host;
    uint64_t checks = 0;
    auto fail = [&](const std::string& what, const Run& r) {
        return what + " [" + verdictOf(r.out) + "]";
    };

    // The baseline uses the case's own host settings and no injected failure. The allocations it
    // records are the ones failEach goes through later.
    Run base = runOnce(host, *c, c->host, 0, 0, snapshot);
    checks++;
    if (!base.broken.empty()) return fail(base.broken, base);
    if (tableBytes(c->schema) != tables) return "the check wrote the tables";

    if (gOtherBuild) {
        // Captured now because later runs reuse this host and its logs. The other build gets a
        // host of its own, with the same settings and the same restored value.
        std::string seenBase = seenByHost(host, base);
        kit::Host otherHost(gOtherBuild);
        Run o = runOnce(otherHost, *c, c->host, 0, 0, snapshot);
        checks++;
        std::string seenOther = seenByHost(otherHost, o);
        if (seenOther != seenBase)
            return "the other build differs:\n  " + seenBase + "\n  " + seenOther;
    }

    // The same verdict whatever the host's mapping and its kind of frame,
    // as long as no conversion wrote the value: the walk converts open types
    // in the blocks the host mapped (copies, here), while checks that follow
    // a pointer themselves (WITH COMPONENT over a pointed array, a single
    // value of the whole) read the block the pointer designates.
    HostSetup other = c->host;
    // Both settings are flipped in one extra run. A case with no shadow mapping and FRAME_ROOT
    // runs again with shadow mapping and FRAME_TYPE; any other frame kind becomes FRAME_ROOT.
    other.shadowMapping = !other.shadowMapping;
    other.frameKind = other.frameKind == FRAME_ROOT ? FRAME_TYPE : FRAME_ROOT;
    Run alt = runOnce(host, *c, other, 0, 0, snapshot);
    checks++;
    if (!alt.broken.empty()) return fail("other mapping: " + alt.broken, alt);
    // The rules of a single outcome were already tested above, even when a conversion wrote the
    // value; the comparison of verdicts is what a write in either run rules out. Codes are
    // compared when both runs reported.
    if (!base.wrote && !alt.wrote &&
        (alt.out.reported != base.out.reported ||
         (base.out.reported && alt.out.report.code != base.out.report.code)))
        return "the verdict depends on the host's mapping or frame: " + verdictOf(base.out) +
               " against " + verdictOf(alt.out);

    // Every allocation failing in turn; a long run of them samples.
    uint64_t points = 0;
    auto failEach = [&](const std::vector<uint32_t>& sizes, bool memory) -> std::string {
        size_t n = sizes.size();
        // Up to 24 allocations are each failed. Above that about a dozen are sampled: 25 gives
        // step 2 and 13 runs, and 100 gives step 8 and also 13 runs.
        size_t step = n > 24 ? n / 12 : 1;
        for (size_t i = 0; i < n; i += step) {
            // The host counts allocations from 1 because 0 means no failure.
            int at = static_cast<int>(i + 1);
            // The settings are those of the baseline, so the run should make the same requests up
            // to the failing one. That is why sizes[i] can serve as the expected size.
            Run r = runOnce(host, *c, c->host, memory ? 0 : at, memory ? at : 0, snapshot);
            checks++;
            points++;
            std::string which = std::string(memory ? "memory block " : "handle ") + std::to_string(at);
            if (!r.broken.empty()) return fail(which + " failing: " + r.broken, r);
            // A normal return is as wrong here as another code: the library may not carry on
            // without the memory it asked for.
            if (!r.out.reported || r.out.report.code != ERR_NO_MEMORY)
                return fail(which + " failing did not end in code 45", r);
            if (r.out.report.intValue != static_cast<int64_t>(sizes[i]))
                return describe((which + " failing reported another size").c_str(),
                                r.out.report.intValue, sizes[i]);
        }
        return "";
    };
    // Handles go first, and memory blocks are tried when no handle failure broke a rule.
    std::string broken = failEach(base.handles, false);
    if (broken.empty()) broken = failEach(base.blocks, true);
    if (!broken.empty()) return broken;

    if (tally) {
        tally->inputs++;
        // Counts every run, not inputs. With no other build set, a baseline of 3 handles and 2
        // memory blocks gives 2 + 5 = 7 checks, 5 of them allocation points.
        tally->checks += checks;
        tally->allocationPoints += points;
        // Reports and codes come from the baseline alone, so the code 45 reports that failEach
        // provokes do not distort the figures.
        if (base.out.reported) {
            tally->reports++;
            tally->codes[base.out.report.code]++;
            if (base.out.report.code == 0) tally->staleCodes++;
        }
        tally->constraintKinds.insert(c->constraintKinds.begin(), c->constraintKinds.end());
        tally->representationKinds.insert(c->representationKinds.begin(),
                                          c->representationKinds.end());
        // The case holds these names in a set, so an input adds at most 1 to each kind however
        // often its value contains it.
        for (const std::string& h : c->hostile) tally->hostile[h]++;
    }
    return "";
}

}  // namespace fuzz
