// Fuzz target: the readers that frame an input into values before any is
// decoded: BER framing (with a small value limit, so that the passing over
// of large values is reached), PEM blocks, hexadecimal lines, JER text,
// and the sniffing of an input's form. The first byte chooses the reader.
// Every reader must end, hold no value past its limit, and a BER value it
// frames must be the input's bytes where it says they are.
#include <cstring>

#include "command_fuzz.h"
#include "inputs.h"

namespace {

constexpr uint64_t kSmallLimit = 4096;

void readAll(valchek::ValueReader& r, const std::string& input, bool ber) {
    valchek::Item item;
    uint64_t last = 0;
    size_t count = 0;
    while (r.next(item)) {
        if (++count > input.size() + 1) command_fuzz::broken("more values than bytes: the reader does not end");
        if (r.consumed() < last) command_fuzz::broken("the reader went back");
        last = r.consumed();
        if (!ber || !item.framingError.empty()) continue;
        if (item.text.size() > kSmallLimit) command_fuzz::broken("a value past the limit was held");
        if (item.line + item.text.size() > input.size() ||
            std::memcmp(input.data() + item.line, item.text.data(), item.text.size()))
            command_fuzz::broken("a framed value is not the input's bytes at its offset");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string label = "input";
    std::istringstream in(input);
    switch (data[0] % 5) {
    case 0: readAll(*valchek::readBer(in, &label, kSmallLimit), input, true); break;
    case 1: readAll(*valchek::readPem(in, &label), input, false); break;
    case 2: readAll(*valchek::readHex(in, &label), input, false); break;
    case 3: readAll(*valchek::readJer(in, &label), input, false); break;
    case 4: {
        // The head the command reads to tell the form, and the stream that
        // hands it back before the rest: nothing lost, nothing doubled.
        std::string head = input.substr(0, 512);
        (void)valchek::detectFormat(head);
        std::istringstream rest(input.substr(head.size()));
        valchek::PrefixedStream s(head, rest);
        std::string back((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
        if (back != input) command_fuzz::broken("the prefixed stream does not give the input back");
        break;
    }
    }
    return 0;
}
