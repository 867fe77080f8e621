#include "text_forms.h"

#include <cstdio>

namespace ber {

namespace {

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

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
    out->clear();
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (size_t i = 0; i < text.size(); i++) {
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
            out->push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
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
