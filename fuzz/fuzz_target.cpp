// The libFuzzer entry: every input goes through the harness, and a broken
// invariant ends the run, libFuzzer keeping the input as a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Load the library before the first input, so that its coverage counts
    // from the start; and the build that walks everything in full beside
    // it (no element plans, no frameless walk), which every input must find
    // alike.
    kit::loadCheckEntry();
    std::string other = kit::besideProgram("libvalchek_fullwalk.so");
    if (!other.empty()) fuzz::setOtherBuild(kit::loadCheckEntryFrom(other));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string broken = fuzz::checkInput(data, size, nullptr);
    if (!broken.empty()) {
        std::fprintf(stderr, "valchek fuzz: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
