// Encodings written as text: PEM blocks (RFC 7468) and hexadecimal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ber {

// Base64 text (RFC 4648, white space between characters ignored, '='
// padding at the end only) into `out`; false with `outError` saying what
// is wrong at which character.
bool decodeBase64(const std::string& text, std::vector<uint8_t>* out, std::string* outError);

// Hexadecimal digits, two per byte; white space and ':' between bytes are
// ignored. False with `outError` naming the first character that is not.
bool decodeHex(const std::string& text, std::vector<uint8_t>* out, std::string* outError);

// "-----BEGIN LABEL-----": true with the label.
bool pemBegin(const std::string& line, std::string* outLabel);
// "-----END LABEL-----" for `label`.
bool pemEnd(const std::string& line, const std::string& label);

// Whether the text of a UTCTime (`utc`) or GeneralizedTime has the form
// X.680 gives it: digits of a date that exists (the day within its month),
// an hour, minutes and seconds in range, and a time zone where one is due.
bool timeTextOk(const uint8_t* text, size_t length, bool utc);

}  // namespace ber
