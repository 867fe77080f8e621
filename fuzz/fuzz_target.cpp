// The libFuzzer entry: every input goes through the harness, and a broken
// invariant ends the run, libFuzzer keeping the input as a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Load the library before the first input, so that its coverage counts
    // from the start; and the build without element plans beside it, which
    // every input must find alike.
    kit::loadCheckEntry();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string other(self, static_cast<size_t>(n));
        other = other.substr(0, other.rfind('/') + 1) + "libvalchek_unplanned.so";
        fuzz::setOtherBuild(kit::loadCheckEntryFrom(other));
    }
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
