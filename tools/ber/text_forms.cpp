#include "text_forms.h"

#include <cstdint>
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

namespace {

bool digits(const uint8_t* p, uint32_t n, uint32_t* out) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *out = v;
    return true;
}

// A time zone suffix: Z or +hhmm / -hhmm; `allowLocal` accepts none.
bool zoneOk(const uint8_t* p, uint32_t n, bool allowLocal) {
    if (n == 0) return allowLocal;
    if (n == 1) return p[0] == 'Z';
    if (n != 5 || (p[0] != '+' && p[0] != '-')) return false;
    uint32_t hh, mm;
    return digits(p + 1, 2, &hh) && digits(p + 3, 2, &mm) && hh <= 23 && mm <= 59;
}

// A day of its month (February's 29th in leap years) and an hour.
bool dateTimeOk(uint32_t year, uint32_t month, uint32_t day, uint32_t hour) {
    static const uint32_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23) return false;
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month != 2 || day <= 28 || leap;
}

// UTCTime: YYMMDDhhmm[ss] then Z or a difference from UTC (X.680 47).
bool utcTimeOk(const uint8_t* p, uint32_t n) {
    uint32_t yy, mo, dd, hh, mi, ss;
    if (n < 11 || !digits(p, 2, &yy) || !digits(p + 2, 2, &mo) || !digits(p + 4, 2, &dd) ||
        !digits(p + 6, 2, &hh) || !digits(p + 8, 2, &mi) || !dateTimeOk(yy < 50 ? 2000 + yy : 1900 + yy, mo, dd, hh) || mi > 59)
        return false;
    uint32_t at = 10;
    if (n >= 12 && p[10] >= '0' && p[10] <= '9') {
        if (!digits(p + 10, 2, &ss) || ss > 60) return false;
        at = 12;
    }
    return zoneOk(p + at, n - at, false);
}

// GeneralizedTime: YYYYMMDDhh[mm[ss]][(.|,)fraction] then optionally Z or
// a difference from UTC (X.680 46).
bool generalizedTimeOk(const uint8_t* p, uint32_t n) {
    uint32_t yyyy, mo, dd, hh, v;
    if (n < 10 || !digits(p, 4, &yyyy) || !digits(p + 4, 2, &mo) || !digits(p + 6, 2, &dd) ||
        !digits(p + 8, 2, &hh) || !dateTimeOk(yyyy, mo, dd, hh))
        return false;
    uint32_t at = 10;
    if (at + 2 <= n && digits(p + at, 2, &v)) {
        if (v > 59) return false;
        at += 2;
        if (at + 2 <= n && digits(p + at, 2, &v)) {
            if (v > 60) return false;
            at += 2;
        }
    }
    if (at < n && (p[at] == '.' || p[at] == ',')) {
        uint32_t start = ++at;
        while (at < n && p[at] >= '0' && p[at] <= '9') at++;
        if (at == start) return false;
    }
    return zoneOk(p + at, n - at, true);
}

}  // namespace

bool timeTextOk(const uint8_t* text, size_t length, bool utc) {
    uint32_t n = length > UINT32_MAX ? 0 : static_cast<uint32_t>(length);
    if (n != length) return false;
    return utc ? utcTimeOk(text, n) : generalizedTimeOk(text, n);
}

}  // namespace ber
