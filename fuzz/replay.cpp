// Replays inputs through the harness without libFuzzer: the starting
// corpus and every kept finding, as a test on every Linux build (gcc,
// sanitizers), and the figures of a corpus with --figures.
//
//   valchek_fuzz_replay [--figures] PATH...   (files, or folders of files)
//   valchek_fuzz_replay --against LIBRARY PATH...
//       also checks each input through another build of the library (the
//       one that walks everything in full) and compares what the host sees.
//   valchek_fuzz_replay --drawn PATH...
//       only builds each input's case and counts the hostile storage the
//       values hold, checking nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::vector<std::string> inputsUnder(const std::string& path) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        out.push_back(path);
    } else if (fs::is_directory(path, ec)) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(path, ec))
            if (e.is_regular_file()) out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void printKinds(const char* what, const std::set<int>& kinds) {
    std::printf("%s (%zu):", what, kinds.size());
    for (int k : kinds) std::printf(" %d", k);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool figures = false;
    bool drawnOnly = false;
    std::string against;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--figures") {
            figures = true;
            continue;
        }
        if (a == "--drawn") {
            drawnOnly = true;
            continue;
        }
        if (a == "--against" && i + 1 < argc) {
            against = argv[++i];
            continue;
        }
        std::vector<std::string> found = inputsUnder(a);
        files.insert(files.end(), found.begin(), found.end());
    }
    if (!against.empty()) fuzz::setOtherBuild(kit::loadCheckEntryFrom(against));
    fuzz::Tally tally;
    int failures = 0;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (drawnOnly) {
            std::unique_ptr<fuzz::Case> c = fuzz::generateCase(data.data(), data.size());
            for (const std::string& h : c->hostile) tally.hostile[h]++;
            continue;
        }
        std::string broken = fuzz::checkInput(data.data(), data.size(), &tally);
        if (!broken.empty()) {
            std::printf("FAIL %s: %s\n", f.c_str(), broken.c_str());
            failures++;
        }
    }
    if (drawnOnly) {
        std::printf("%zu inputs; values holding:", files.size());
        for (const auto& [what, n] : tally.hostile) std::printf(" %s:%llu", what.c_str(), static_cast<unsigned long long>(n));
        std::printf("\n");
        return 0;
    }
    std::printf("%zu inputs, %llu checks (%llu failing an allocation), %llu reports, %d failing\n",
                files.size(), static_cast<unsigned long long>(tally.checks),
                static_cast<unsigned long long>(tally.allocationPoints),
                static_cast<unsigned long long>(tally.reports), failures);
    if (figures) {
        printKinds("representation kinds in the tables", tally.representationKinds);
        printKinds("constraint kinds in the tables", tally.constraintKinds);
        std::printf("reports of a code the host left (an excluded entry held): %llu\n",
                    static_cast<unsigned long long>(tally.staleCodes));
        std::printf("inputs whose value holds:");
        for (const auto& [what, n] : tally.hostile) std::printf(" %s:%llu", what.c_str(), static_cast<unsigned long long>(n));
        std::printf("\n");
        std::printf("codes reported:");
        for (const auto& [code, n] : tally.codes) std::printf(" %d:%llu", code, static_cast<unsigned long long>(n));
        std::printf("\n");
    }
    return failures ? 1 : 0;
}
