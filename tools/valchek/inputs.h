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
#include <vector>

#include "capture.h"

namespace valchek {

// The largest value read, in each input form: an encoding (BER, DER, the
// bytes of a PEM block or of a line of hexadecimal) and a JER value's text.
// A larger one is a bad value, passed over, before it is held.
constexpr uint64_t kMaxEncoded = 64u << 20;
constexpr uint64_t kMaxJerValue = 16u << 20;

// One value of an input, as read: its text (or bytes) and where it starts.
struct Item {
    const std::string* file = nullptr;  // the input's label, owned by the run
    uint64_t line = 1;                  // the line, or the byte offset in a binary file
    bool atOffset = false;              // `line` is a byte offset
    // `line` is a capture's frame (or a label that --hex lines carry), and
    // `message` the message's place among the frame's several (0: the only
    // one): FILE#FRAME or FILE#FRAME.K.
    bool inFrame = false;
    uint32_t message = 0;
    std::string text;
    // Set when the input could not be framed into a value: the item is then
    // one bad value carrying this message (its text is empty).
    std::string framingError;
    bool encoded = false;  // an encoding (BER, DER), not JER text
    // Set when the input holds something here that is no value of the type
    // (a PEM block of another kind): it is named and passed over.
    std::string passedOver;
    uint64_t size() const { return text.size(); }
};

class ValueReader {
public:
    virtual ~ValueReader() = default;
    // The next value into `out`; false at the end of the input.
    virtual bool next(Item& out) = 0;
    // Bytes consumed so far, for the progress bar.
    virtual uint64_t consumed() const = 0;
    // Whether its values are encodings rather than JER text.
    bool encoded() const { return encoded_; }
    // What the input held besides its values, for the run's summary (a
    // capture's frames without a chosen payload), or "".
    virtual std::string summary() const { return ""; }
    void setEncoded(bool e) { encoded_ = e; }

private:
    bool encoded_ = false;
};

// JER values of `in` (see above); `file` labels every item and outlives the
// reader.
std::unique_ptr<ValueReader> readJer(std::istream& in, const std::string* file);

// Concatenated BER encodings: each element at the top is a value. A value
// that cannot be framed is a bad item; reading goes on after it when its
// length could be read (the next value starts where it ends), and stops at
// a header that cannot be read. No value larger than `maxValue` bytes is
// held: it is a bad item and its contents are passed over.
std::unique_ptr<ValueReader> readBer(std::istream& in, const std::string* file, uint64_t maxValue);

// PEM blocks (-----BEGIN ...-----), each an encoding; text around them is
// passed over. The item's line is the BEGIN line's.
std::unique_ptr<ValueReader> readPem(std::istream& in, const std::string* file,
                                     std::vector<std::string> labels = {});

// The PEM labels (RFC 7468) of a type's values, by the type's name
// (Certificate: CERTIFICATE, X509 CERTIFICATE, TRUSTED CERTIFICATE); empty
// when the name is none of the types PEM carries, when every block is read.
std::vector<std::string> pemLabelsFor(const std::string& type);

// Hexadecimal text, one encoding a line (white space and ':' between bytes).
// A line may open with a label of decimal digits, such as a frame number,
// that names its values (FILE#LABEL): followed by a tab, or by white space
// and a run of hexadecimal digits longer than both it and one byte, so that "12 000c40..." and tshark's
// field output ("12<TAB>000c40...,000d40...", several encodings of one
// frame split by commas) read as they are. A line of a label alone holds no
// value.
std::unique_ptr<ValueReader> readHex(std::istream& in, const std::string* file);

// The chosen payloads of a pcap or pcapng capture (capture.h), each named
// FILE#FRAME or FILE#FRAME.K.
std::unique_ptr<ValueReader> readCapture(std::istream& in, const std::string* file, const capture::Selection& sel);

// The whole input as one encoding (PER frames none), held to `maxValue`
// bytes.
std::unique_ptr<ValueReader> readWhole(std::istream& in, const std::string* file, uint64_t maxValue);

enum class Format { Jer, Ber, Pem, Capture };

// What the first bytes of an input hold: a capture by its file header, PEM
// when it opens with a BEGIN line, JER when it is text, BER otherwise (a binary encoding holds control
// bytes in its first octets: lengths, small tags).
Format detectFormat(const std::string& head);

// A stream that hands out `head` and then the rest of `rest`: the bytes
// read to detect an input's format are not lost.
class PrefixedStream : public std::istream {
public:
    PrefixedStream(std::string head, std::istream& rest);
    ~PrefixedStream() override;

private:
    struct Buffer;
    std::unique_ptr<Buffer> buffer_;
};

// Whether `line` closes every bracket it opens, strings and escapes
// considered.
bool jerLineIsWhole(const std::string& line);

}  // namespace valchek
