// The structure-aware generator: turns any input into well-formed schema
// tables and a matching value, laid out through the builders, plus the
// host's settings for the check.
//
// Well-formed means what a schema compiler and a correct host would hand
// over: every index and address valid, values laid out as their types say,
// counts and lengths backed by data wherever something reads them, and the
// arrangements the library relies on (a relation constraint first in the
// list of a component of a relation owner, WITH COMPONENTS rules in
// component order, a full WITH COMPONENTS (kind 9) naming every mandatory
// component, CHOICE selectors of 2 or 4 bytes under WITH COMPONENTS,
// a referenced type laid out like the type it constrains). Within those
// bounds the generator reaches for the edges: null optional pointers, empty
// and long lists, counts and lengths at their width's limits, selectors 0
// and beyond the alternatives, strings with every byte, garbage in storage
// that must never be read, exclusions, unions, links 5 and above 127.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <valchek/valchek.h>

#include "schema.h"

namespace fuzz {

// The host's side of one check.
struct HostSetup {
    int32_t operation = 2;
    uint32_t runFlags = 0;
    uint32_t encodingRules = 0;
    uint8_t entryFlags = 0;
    uint8_t hostFlags = 0;
    int32_t frameKind = FRAME_ROOT;  // the host's own current frame
    uint32_t frameName = 0;
    int32_t frameOrdinal = 0;
    bool shadowMapping = false;
    bool memoryFunctions = true;
    bool hostManagedStorage = false;  // storageKind answers 5
    int32_t encodeResult = 0;
    int32_t decodeResult = 0;
    void* decodeOutput = nullptr;
    std::vector<uint8_t> encodeOutput{0x30, 0x00};
    uint32_t relationCounter = 1;
    const ObjectSetEntry* objectSets = nullptr;
    const uint16_t* objectSetFlags = nullptr;
    // Error fields as the host leaves them before the call: the library
    // must not depend on them, but a few of its rules read errInt.
    int32_t errCode = 0;
    int64_t errInt = 0;
};

// A block of memory the case laid out (value data, nodes, strings, single
// values, defaults, object records); the harness snapshots them to restore
// the value between checks and to see that the library wrote none of it but
// the open-type words.
struct Block {
    uint8_t* at;
    size_t size;
};

struct Case {
    kit::Schema schema;
    uint16_t top = 0;
    int32_t number = 1;     // PDU number, or type index with ENTRY_TYPE_INDEX
    uint8_t* value = nullptr;
    HostSetup host;
    std::vector<std::unique_ptr<uint8_t[]>> memory;  // every block below, exactly sized
    std::vector<Block> blocks;
    std::vector<const OpenTypeValue*> openTypes;  // words the library may fill in
    // What the tables hold, for the fuzzer's figures.
    std::set<int> constraintKinds;
    std::set<int> representationKinds;
    bool hasExclusion = false;  // some list joins entries with EXCEPT
    // The hostile storage the value holds (lengths and counts past their
    // room or past the top of the address space, cycles, deep chains,
    // elements without storage), for the fuzzer's figures.
    std::set<std::string> hostile;
};

// Builds the case an input describes. Never fails: a short input gives a
// small case.
std::unique_ptr<Case> generateCase(const uint8_t* data, size_t size);

// Options for the generators that tests drive directly (threads, deep
// values): a case whose checks write nothing into the value, so that
// threads can share it.
struct GenerateOptions {
    bool sharedValue = false;  // operation 2, no conversions
};
std::unique_ptr<Case> generateCase(const uint8_t* data, size_t size, const GenerateOptions& opt);

}  // namespace fuzz
