#include "inputs.h"

#include <sstream>

#include "schema_file.h"

namespace valchek {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

class JerReader : public ValueReader {
public:
    JerReader(std::istream& in, const std::string* file) : in_(&in), file_(file) {}

    bool next(Item& out) override {
        if (done_) return false;
        std::string line;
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
            out.text.swap(line);
            out.framingError.clear();
            return true;
        }
        done_ = true;
        return false;
    }

    uint64_t consumed() const override { return consumed_; }

private:
    std::istream* in_;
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
        out.framingError.clear();
        if (!Json::accept(first + "\n" + text) && anyLineIsValue(text)) {
            lines_ = true;
            replay_.str(std::move(text));
            in_ = &replay_;
            out.text.swap(first);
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

}  // namespace valchek
