// Runs the PER target's entry on every file of the folders given and on
// each line of the hexadecimal files given (FILE.hex, one message a line,
// read as the modules' message in ALIGNED PER: the real S1AP trace), in an
// ordinary build, so that its starting corpus and kept findings stay
// passing on every Linux build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "text_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t inputs = 0;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::error_code ec;
        if (arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".hex") == 0) {
            std::ifstream in(arg);
            for (std::string line; std::getline(in, line);) {
                std::vector<uint8_t> bytes{0, 0, 0}, message;
                std::string error;
                if (!ber::decodeHex(line, &message, &error) || message.empty()) continue;
                bytes.insert(bytes.end(), message.begin(), message.end());
                LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
                inputs++;
            }
            continue;
        }
        if (!std::filesystem::is_directory(arg, ec)) continue;  // an absent folder holds nothing
        for (const auto& entry : std::filesystem::directory_iterator(arg)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            inputs++;
        }
    }
    std::printf("%zu inputs replayed\n", inputs);
    return inputs ? 0 : 1;
}
