#include "records.h"

namespace bench {

namespace {

// xorshift32: cheap, and the same sequence everywhere.
struct Sequence {
    uint32_t state = 0x2545F491u;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kPrintable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

std::vector<PlainRecord> makeRecords(size_t n) {
    std::vector<PlainRecord> out(n);
    Sequence r;
    for (PlainRecord& p : out) {
        p = PlainRecord{};
        p.id = static_cast<int32_t>(r.below(65536));
        p.nameLength = static_cast<uint8_t>(1 + r.below(32));
        for (int i = 0; i < p.nameLength; i++) p.name[i] = kLetters[r.below(52)];
        p.code[0] = kPrintable[r.below(36)];
        p.code[1] = kPrintable[r.below(36)];
        p.flag = r.below(2) != 0;
        p.level = static_cast<int32_t>(r.below(3));
        p.hasTag = r.below(2) != 0;
        uint32_t t = r.next();
        for (int i = 0; i < 4; i++) p.tag[i] = static_cast<uint8_t>(t >> (8 * i));
        p.itemCount = static_cast<uint8_t>(r.below(9));
        for (int i = 0; i < p.itemCount; i++) p.items[i] = static_cast<int32_t>(r.below(201)) - 100;
    }
    return out;
}

}  // namespace bench
