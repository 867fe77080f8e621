// The checks the fuzzer makes of every case, and the host set-up the
// robustness tests share with it.
//
// For one input the harness builds the case, checks it through the
// reference host and verifies, after every check:
//   - the host saw no misuse of its interface (unknown handles, unmatched
//     locks, frees of unknown blocks) and the tables are unchanged; of the
//     value's memory only the words of open-type values may change;
//   - after a normal return: result 0, the host's current frame, quiet,
//     curIndex, curMode and inTypeRef as before, relationScope 0 and the
//     host's relation context current again, no handle, lock or memory
//     block of the library's live;
//   - after a report: the code is one of the library's, its argument the
//     field the code names, the location chain finite and ending at the
//     host's frame (or a copy of it), quiet 0 for what the interpreter
//     reports, and every record the library still holds reachable from
//     the host's own (relationContexts, the release list), so that the host
//     can free it;
//   - the same verdict with the host mapping blocks to copies of its own
//     and with the other kind of host frame (when no conversion wrote the
//     value: see checkInput);
//   - the same outcome through the other build, when one is set (see
//     setOtherBuild);
//   - every allocation failing in turn (handles, then memory blocks): each
//     ends in one report of code 45 with the size that allocation asked
//     for, and nothing is written through the missing block.
// Sanitizers add what memory and undefined behaviour checks see.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <valchek/valchek.h>

#include "generator.h"
#include "host.h"

namespace fuzz {

// Figures over many inputs.
struct Tally {
    uint64_t inputs = 0;
    uint64_t checks = 0;
    uint64_t reports = 0;
    uint64_t allocationPoints = 0;  // handle and memory allocations failed in turn
    uint64_t staleCodes = 0;        // reports of the code the host left (see verifyOutcome)
    std::map<int32_t, uint64_t> codes;
    std::set<int> constraintKinds;
    std::set<int> representationKinds;
    std::map<std::string, uint64_t> hostile;  // inputs whose value holds each kind of hostile storage
};

// Runs every check the input describes. Returns "" when every invariant
// held, else a description of the first that broke.
std::string checkInput(const uint8_t* data, size_t size, Tally* tally);

// Another build of the library (its check entry): the one without element
// plans. When set, checkInput also checks each case through it and requires
// that the host sees the same: the verdict, the report with its argument
// and location chain, the error fields of a conforming value, and the host
// calls.
void setOtherBuild(CheckPduValueFn entry);

// Sets the host up for one check of the case: its environment fields, its
// frame, mapping, codecs and failure injection off. The error fields and
// the state the library restores are set to fixed values, so that checks of
// the same case are the same.
void prepareHost(kit::Host& host, const HostSetup& setup);

// The invariants of one outcome (see above); "" when they hold.
//
// One report is let through that is not the library's: an excluded part of
// a list (after EXCEPT) that holds makes the list fail with the error fields
// as the entry left them, and some entries hold without writing them (a
// permitted alphabet all of whose characters pass, WITH COMPONENTS, a
// referenced type without a list, an entry that does not apply to the
// type). The report then carries the code the host left, 0 here. With
// `staleAllowed` (the tables hold an exclusion) such a report passes.
std::string verifyOutcome(const kit::Outcome& out, const kit::Host& host, bool staleAllowed = false);

// Called by the probe user constraint functions from inside a check: notes
// a broken invariant of the state mid-check (frames, quiet, curMode) for the
// harness to find after it.
void probeCheckState(HostEnv* env, void* value, void** baseCopy);
std::string takeProbeFailure();

}  // namespace fuzz
