#include "text_forms.h"

#include <cstdio>

namespace ber {

namespace {

// Each character's base64 digit, -1 for a character that is none.
struct DigitTable {
    int8_t of[256];
};

constexpr DigitTable makeDigits() {
    DigitTable t{};
    for (int c = 0; c < 256; c++) t.of[c] = -1;
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int d = 0; d < 64; d++) t.of[static_cast<unsigned char>(digits[d])] = static_cast<int8_t>(d);
    return t;
}

constexpr DigitTable kDigits = makeDigits();

int base64Digit(char c) { return kDigits.of[static_cast<unsigned char>(c)]; }

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string shown(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return "'" + std::string(1, c) + "'";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", u);
    return buf;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

bool decodeBase64(const std::string& text, std::vector<uint8_t>* out, std::string* outError) {
    // Written in place, then cut to what was decoded.
    out->resize(text.size() / 4 * 3 + 3);
    uint8_t* to = out->data();
    size_t k = 0;
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; i++) {
        // Whole groups of four digits at once, while nothing is pending.
        while (bits == 0 && !pad && i + 4 <= n) {
            int a = base64Digit(text[i]), b = base64Digit(text[i + 1]), c = base64Digit(text[i + 2]),
                d = base64Digit(text[i + 3]);
            if ((a | b | c | d) < 0) break;
            uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
            to[k++] = static_cast<uint8_t>(group >> 16);
            to[k++] = static_cast<uint8_t>(group >> 8);
            to[k++] = static_cast<uint8_t>(group);
            i += 4;
        }
        if (i >= n) break;
        char c = text[i];
        if (space(c)) continue;
        if (c == '=') {
            pad++;
            continue;
        }
        int d = base64Digit(c);
        if (d < 0 || pad) {
            *outError = "character " + std::to_string(i + 1) + ", " + shown(c) +
                        (pad ? ", follows the '=' padding" : ", is not a base64 digit");
            return false;
        }
        acc = acc << 6 | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            to[k++] = static_cast<uint8_t>(acc >> bits);
        }
    }
    out->resize(k);
    // Whole groups of four digits, padding included, and no stray bits.
    if (bits >= 6 || pad > 2 || (bits && (acc & ((1u << bits) - 1)))) {
        *outError = "the base64 text does not end on a whole group of digits";
        return false;
    }
    return true;
}

bool decodeHex(const std::string& text, std::vector<uint8_t>* out, std::string* outError) {
    out->clear();
    int high = -1;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (space(c) || c == ':') {
            if (high >= 0) {
                *outError = "character " + std::to_string(i + 1) + " splits a byte's two digits";
                return false;
            }
            continue;
        }
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) {
            *outError = "character " + std::to_string(i + 1) + ", " + shown(c) + ", is not a hexadecimal digit";
            return false;
        }
        if (high < 0) {
            high = d;
        } else {
            out->push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) {
        *outError = "an odd number of hexadecimal digits";
        return false;
    }
    return true;
}

bool pemBegin(const std::string& line, std::string* outLabel) {
    std::string t = trimmed(line);
    const std::string open = "-----BEGIN ", close = "-----";
    if (t.size() < open.size() + close.size() || t.compare(0, open.size(), open) != 0 ||
        t.compare(t.size() - close.size(), close.size(), close) != 0)
        return false;
    *outLabel = t.substr(open.size(), t.size() - open.size() - close.size());
    return true;
}

bool pemEnd(const std::string& line, const std::string& label) {
    return trimmed(line) == "-----END " + label + "-----";
}

}  // namespace ber
