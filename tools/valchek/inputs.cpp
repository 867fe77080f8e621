#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <sstream>
#include <vector>

#include "schema_file.h"
#include "text_forms.h"
#include "tlv.h"

namespace valchek {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

class JerReader : public ValueReader {
public:
    JerReader(std::istream& in, const std::string* file) : in_(&in), file_(file) {}

    bool next(Item& out) override {
        if (done_) return false;
        std::string& line = line_;
        while (std::getline(*in_, line)) {
            number_++;
            if (in_ != &replay_) consumed_ += line.size() + 1;
            if (blank(line)) continue;
            if (!decided_) {
                decided_ = true;
                lines_ = jerLineIsWhole(line);
                if (!lines_) return whole(out, line);
            }
            out.file = file_;
            out.line = number_;
            out.atOffset = false;
            out.text.assign(line);
            out.framingError.clear();
            return true;
        }
        done_ = true;
        return false;
    }

    uint64_t consumed() const override { return consumed_; }

private:
    std::istream* in_;
    std::string line_;
    std::istringstream replay_;  // the rest of a file first read as one value
    const std::string* file_;
    uint64_t number_ = 0, consumed_ = 0;
    bool decided_ = false, lines_ = false, done_ = false;

    // The first line leaves a bracket open: the file is one value over
    // lines, unless it does not parse as one and some later line is a value
    // by itself, when it holds JSON lines whose first line is malformed.
    bool whole(Item& out, std::string& first) {
        std::ostringstream rest;
        if (in_->peek() != std::char_traits<char>::eof()) rest << in_->rdbuf();
        std::string text = rest.str();
        consumed_ += text.size();
        out.file = file_;
        out.line = number_;
        out.atOffset = false;
        out.framingError.clear();
        if (!Json::accept(first + "\n" + text) && anyLineIsValue(text)) {
            lines_ = true;
            replay_.str(std::move(text));
            in_ = &replay_;
            out.text.assign(first);
            return true;
        }
        out.text = first + "\n" + text;
        done_ = true;
        return true;
    }

    static bool anyLineIsValue(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!blank(line) && Json::accept(line)) return true;
        return false;
    }
};

}  // namespace

bool jerLineIsWhole(const std::string& line) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (inString) {
            if (c == '\\') i++;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            depth++;
        } else if (c == '}' || c == ']') {
            depth--;
        }
    }
    return depth <= 0 && !inString;
}

std::unique_ptr<ValueReader> readJer(std::istream& in, const std::string* file) {
    return std::make_unique<JerReader>(in, file);
}

namespace {

class BerReader : public ValueReader {
public:
    BerReader(std::istream& in, const std::string* file, uint64_t maxValue)
        : in_(in), file_(file), max_(maxValue) {}

    bool next(Item& out) override {
        if (done_) return false;
        out.file = file_;
        out.atOffset = true;
        out.line = offset_;
        out.framingError.clear();
        out.text.clear();
        if (!ensure(1)) {
            done_ = true;
            return false;
        }
        // Definite elements are taken whole; inside indefinite lengths the
        // elements are framed one by one up to the end-of-contents octets
        // that close the outermost.
        size_t at = 0;  // from pos_
        int open = 0;
        do {
            ber::Header h;
            ber::Error e;
            int r;
            // A header is a few bytes: every byte buffered is offered, one
            // more asked for only while it cannot be read from them.
            while ((r = ber::readHeader(data() + at, available() - at, offset_ + at, &h, &e)) == 0)
                if (!ensure(available() + 1))
                    return stop(out, offset_ + available(), "the file ends inside the header of an element");
            if (r < 0) return stop(out, e.offset, e.message);
            if (h.tag.cls == ber::kUniversal && h.tag.number == ber::kEndOfContents) {
                if (!open) return stop(out, offset_ + at, "end-of-contents octets stand where a value is expected");
                open--;
                at += h.headerLength;
                continue;
            }
            // The length is compared before it is added: one near 2^64
            // would wrap the end back to where the element starts.
            uint64_t end = at + h.headerLength;
            bool tooLarge = end > max_ || (!h.indefinite && h.contentLength > max_ - end);
            if (tooLarge) {
                if (!open && !h.indefinite)
                    return skip(out, h.contentLength > UINT64_MAX - end ? UINT64_MAX : end + h.contentLength);
                return stop(out, offset_, "the value is larger than " + std::to_string(max_) + " bytes");
            }
            if (h.indefinite) {
                if (++open > ber::kMaxNesting)
                    return stop(out, offset_ + at, "indefinite lengths nest deeper than " +
                                                       std::to_string(ber::kMaxNesting) + " levels");
            } else {
                end += h.contentLength;
                if (!ensure(static_cast<size_t>(end)))
                    return stop(out, offset_ + available(), "the file ends inside the contents of an element");
            }
            at = static_cast<size_t>(end);
        } while (open);
        out.text.assign(buf_, pos_, at);
        pos_ += at;
        offset_ += at;
        return true;
    }

    uint64_t consumed() const override { return offset_; }

private:
    std::istream& in_;
    const std::string* file_;
    uint64_t max_;
    uint64_t offset_ = 0;  // of pos_ in the file
    std::string buf_;
    size_t pos_ = 0;
    bool done_ = false, eof_ = false;

    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buf_.data()) + pos_; }
    size_t available() const { return buf_.size() - pos_; }

    // At least `n` bytes from pos_ in the buffer; false at the end of the
    // file before them.
    bool ensure(size_t n) {
        while (available() < n) {
            if (eof_) return false;
            if (pos_) {
                buf_.erase(0, pos_);
                pos_ = 0;
            }
            size_t chunk = std::max<size_t>(n - buf_.size(), 256 * 1024);
            size_t old = buf_.size();
            buf_.resize(old + chunk);
            in_.read(&buf_[old], static_cast<std::streamsize>(chunk));
            size_t got = static_cast<size_t>(in_.gcount());
            buf_.resize(old + got);
            if (got < chunk) eof_ = true;
        }
        return true;
    }

    // A header that cannot be read, or a file cut short: the value is bad
    // and nothing after it can be framed.
    bool stop(Item& out, uint64_t at, const std::string& what) {
        out.framingError = "byte " + std::to_string(at) + ": " + what;
        out.text.clear();
        done_ = true;
        offset_ += available();
        pos_ = buf_.size();
        return true;
    }

    // A value too large to hold: passed over, the next one read after it.
    bool skip(Item& out, uint64_t size) {
        out.framingError = "byte " + std::to_string(offset_) + ": the value of " + std::to_string(size) +
                           " bytes is larger than " + std::to_string(max_) + " bytes; it is not read";
        uint64_t inBuffer = std::min<uint64_t>(size, available());
        pos_ += static_cast<size_t>(inBuffer);
        // A length of up to eight octets: passed over in steps a stream
        // takes, up to the end of the input when it declares more.
        for (uint64_t left = size - inBuffer; left && in_;) {
            uint64_t step = std::min<uint64_t>(left, 1u << 30);
            in_.ignore(static_cast<std::streamsize>(step));
            left -= static_cast<uint64_t>(in_.gcount());
            if (static_cast<uint64_t>(in_.gcount()) < step) eof_ = done_ = true;
        }
        offset_ += size;
        return true;
    }
};

// A reader of a file line by line, counting lines and the bytes read.
class LineReader : public ValueReader {
public:
    LineReader(std::istream& in, const std::string* file) : in_(in), file_(file) {}
    uint64_t consumed() const override { return consumed_; }

protected:
    bool readLine(std::string& line) {
        if (!std::getline(in_, line)) return false;
        number_++;
        consumed_ += line.size() + 1;
        return true;
    }
    // A fresh item at the line just read; its buffer keeps its room, so
    // that steady reading allocates nothing.
    void start(Item& out) const {
        std::string text = std::move(out.text);
        text.clear();
        out = Item{};
        out.text = std::move(text);
        out.file = file_;
        out.line = number_;
    }

private:
    std::istream& in_;
    const std::string* file_;
    uint64_t number_ = 0, consumed_ = 0;
};

class PemReader : public LineReader {
    static constexpr size_t kMaxBase64 = (64u << 20) / 3 * 4;

public:
    using LineReader::LineReader;

    bool next(Item& out) override {
        std::string& line = line_;
        std::string& label = label_;
        while (readLine(line)) {
            if (!ber::pemBegin(line, &label)) continue;
            start(out);
            std::string& base64 = base64_;
            base64.clear();
            bool ended = false, tooLarge = false;
            while (readLine(line)) {
                if (ber::pemEnd(line, label)) {
                    ended = true;
                    break;
                }
                // RFC 1421 headers (Proc-Type: ...) come before the text.
                if (line.find(':') != std::string::npos) continue;
                // No block is held past the limit of any value (the base64
                // of 64 MiB): the rest of it is passed over.
                if (base64.size() + line.size() > kMaxBase64) {
                    tooLarge = true;
                    continue;
                }
                base64 += line;
            }
            if (!ended) {
                out.framingError = "no -----END " + label + "----- line closes the block";
                return true;
            }
            if (tooLarge) {
                out.framingError = "the PEM block is larger than " + std::to_string(kMaxBase64) +
                                   " characters of base64; it is not read";
                return true;
            }
            std::string error;
            if (!ber::decodeBase64(base64, &der_, &error)) {
                out.framingError = "the PEM block's base64 text: " + error;
                return true;
            }
            out.text.assign(der_.begin(), der_.end());
            return true;
        }
        return false;
    }

private:
    // Kept from block to block for their room.
    std::string line_, label_, base64_;
    std::vector<uint8_t> der_;
};

class HexReader : public LineReader {
public:
    using LineReader::LineReader;

    bool next(Item& out) override {
        if (!pending_.empty()) return take(out);
        std::string line;
        while (readLine(line)) {
            if (blank(line)) continue;
            size_t from = 0;
            std::string label = hexLabel(line, &from);
            if (label.empty()) {
                start(out);
                decode(line, out);
                return true;
            }
            // The encodings after a label, split by commas (one field of
            // several occurrences in tshark's output).
            std::vector<std::string> parts;
            for (size_t at = from; at <= line.size();) {
                size_t comma = std::min(line.find(',', at), line.size());
                std::string part = line.substr(at, comma - at);
                if (!blank(part)) parts.push_back(std::move(part));
                at = comma + 1;
            }
            uint64_t number = std::strtoull(label.c_str(), nullptr, 10);
            for (size_t i = 0; i < parts.size(); i++) {
                Item item;
                start(item);
                item.line = number;
                item.inFrame = true;
                item.message = parts.size() > 1 ? static_cast<uint32_t>(i + 1) : 0;
                decode(parts[i], item);
                pending_.push_back(std::move(item));
            }
            if (!pending_.empty()) return take(out);
        }
        return false;
    }

private:
    std::deque<Item> pending_;

    bool take(Item& out) {
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }

    static void decode(const std::string& text, Item& out) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ber::decodeHex(text, &bytes, &error))
            out.framingError = error;
        else
            out.text.assign(bytes.begin(), bytes.end());
    }

    // The label a line opens with, and where its encodings start; "" when
    // its first characters are the encoding's own digits.
    static std::string hexLabel(const std::string& line, size_t* outFrom) {
        size_t end = 0;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') end++;
        if (end == 0 || end == line.size() || (line[end] != '\t' && line[end] != ' ')) return "";
        size_t next = line.find_first_not_of(" \t", end);
        *outFrom = next == std::string::npos ? line.size() : next;
        if (line[end] == '\t' || next == std::string::npos) return line.substr(0, end);
        // "12 34 56" is three bytes, as "3006 0201" is groups of them;
        // "12 000c40" a label and an encoding, longer than it.
        size_t digits = 0;
        while (next + digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[next + digits]))) digits++;
        return digits > 2 && digits > end ? line.substr(0, end) : "";
    }
};

// A capture's chosen payloads as encoded values.
class CaptureReader : public ValueReader {
public:
    CaptureReader(std::istream& in, const std::string* file, const capture::Selection& sel)
        : reader_(in, sel), file_(file) {}

    bool next(Item& out) override {
        capture::Message m;
        if (!reader_.next(m)) return false;
        out = Item{};
        out.file = file_;
        out.line = m.frame;
        out.inFrame = true;
        out.message = m.several ? m.index : 0;
        out.text = std::move(m.bytes);
        out.framingError = std::move(m.error);
        return true;
    }
    uint64_t consumed() const override { return reader_.consumed(); }
    std::string summary() const override { return reader_.summary(); }

private:
    capture::Reader reader_;
    const std::string* file_;
};

}  // namespace

std::unique_ptr<ValueReader> readBer(std::istream& in, const std::string* file, uint64_t maxValue) {
    return std::make_unique<BerReader>(in, file, maxValue);
}

std::unique_ptr<ValueReader> readPem(std::istream& in, const std::string* file) {
    return std::make_unique<PemReader>(in, file);
}

std::unique_ptr<ValueReader> readHex(std::istream& in, const std::string* file) {
    return std::make_unique<HexReader>(in, file);
}

std::unique_ptr<ValueReader> readCapture(std::istream& in, const std::string* file, const capture::Selection& sel) {
    return std::make_unique<CaptureReader>(in, file, sel);
}

namespace {

// A whole input as one encoding (PER, which frames nothing).
class WholeReader : public ValueReader {
public:
    WholeReader(std::istream& in, const std::string* file, uint64_t maxValue)
        : in_(in), file_(file), max_(maxValue) {}
    bool next(Item& out) override {
        if (done_) return false;
        done_ = true;
        out = Item{};
        out.file = file_;
        out.line = 1;
        out.encoded = true;
        char chunk[65536];
        while (in_) {
            in_.read(chunk, sizeof chunk);
            std::streamsize n = in_.gcount();
            if (n <= 0) break;
            consumed_ += static_cast<uint64_t>(n);
            if (out.text.size() + static_cast<uint64_t>(n) > max_) {
                out.text.clear();
                out.framingError = "the encoding is larger than " + std::to_string(max_) + " bytes";
                while (in_.read(chunk, sizeof chunk) || in_.gcount() > 0) consumed_ += uint64_t(in_.gcount());
                return true;
            }
            out.text.append(chunk, static_cast<size_t>(n));
        }
        if (out.text.empty()) return false;
        return true;
    }
    uint64_t consumed() const override { return consumed_; }

private:
    std::istream& in_;
    const std::string* file_;
    uint64_t max_;
    uint64_t consumed_ = 0;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<ValueReader> readWhole(std::istream& in, const std::string* file, uint64_t maxValue) {
    return std::make_unique<WholeReader>(in, file, maxValue);
}

Format detectFormat(const std::string& head) {
    if (capture::isCapture(head)) return Format::Capture;
    for (unsigned char c : head)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return Format::Ber;
    // Text with a BEGIN line among its first lines: PEM, comments before the
    // first block as bundles of certificates have them.
    std::istringstream lines(head);
    std::string label;
    for (std::string line; std::getline(lines, line);)
        if (ber::pemBegin(line, &label)) return Format::Pem;
    return Format::Jer;
}

struct PrefixedStream::Buffer : std::streambuf {
    Buffer(std::string head, std::istream& rest) : head_(std::move(head)), rest_(rest.rdbuf()) {
        char* b = head_.empty() ? nullptr : &head_[0];
        setg(b, b, b ? b + head_.size() : nullptr);
    }
    int_type underflow() override {
        if (gptr() && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (!rest_) return traits_type::eof();
        std::streamsize n = rest_->sgetn(chunk_, sizeof chunk_);
        if (n <= 0) return traits_type::eof();
        setg(chunk_, chunk_, chunk_ + n);
        return traits_type::to_int_type(*gptr());
    }
    std::string head_;
    std::streambuf* rest_;
    char chunk_[65536];
};

PrefixedStream::PrefixedStream(std::string head, std::istream& rest)
    : std::istream(nullptr), buffer_(std::make_unique<Buffer>(std::move(head), rest)) {
    rdbuf(buffer_.get());
}

PrefixedStream::~PrefixedStream() = default;

}  // namespace valchek
