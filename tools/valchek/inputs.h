// Value files read one value at a time, so that a run holds one value (per
// thread) in memory however large its input is.
//
// JER text: a file holds one JSON value, or JSON lines. The first line that
// is not blank decides: when it closes every bracket it opens, each line is
// a value of its own (a malformed line is then one bad value and the next
// line is read); otherwise the whole file is one value spread over lines,
// unless it does not parse as one and a later line is a value by itself
// (JSON lines whose first line is malformed).
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace valchek {

// One value of an input, as read: its text (or bytes) and where it starts.
struct Item {
    const std::string* file = nullptr;  // the input's label, owned by the run
    uint64_t line = 1;                  // JER: the line; BER: the byte offset
    std::string text;
    // Set when the input could not be framed into a value: the item is then
    // one bad value carrying this message (its text is empty).
    std::string framingError;
    uint64_t size() const { return text.size(); }
};

class ValueReader {
public:
    virtual ~ValueReader() = default;
    // The next value into `out`; false at the end of the input.
    virtual bool next(Item& out) = 0;
    // Bytes consumed so far, for the progress bar.
    virtual uint64_t consumed() const = 0;
};

// JER values of `in` (see above); `file` labels every item and outlives the
// reader.
std::unique_ptr<ValueReader> readJer(std::istream& in, const std::string* file);

// Whether `line` closes every bracket it opens, strings and escapes
// considered.
bool jerLineIsWhole(const std::string& line);

}  // namespace valchek
