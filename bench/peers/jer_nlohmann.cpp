// The JER peer of the command benchmark: JSON lines of bench/record.asn1's
// Record parsed by nlohmann::json, each checked by hand against Record's
// constraints (what a developer writes without a checker). Reads standard
// input; prints "VALUES SECONDS VIOLATIONS".
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

bool inRange(const nlohmann::json& v, int64_t lo, int64_t hi) {
    if (!v.is_number_integer()) return false;
    int64_t i = v.get<int64_t>();
    return i >= lo && i <= hi;
}

bool ia5(const std::string& s) {
    for (unsigned char c : s)
        if (c > 127) return false;
    return true;
}

bool printable(const std::string& s) {
    for (unsigned char c : s) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                  c == '\'' || c == '(' || c == ')' || c == '+' || c == ',' || c == '-' || c == '.' ||
                  c == '/' || c == ':' || c == '=' || c == '?';
        if (!ok) return false;
    }
    return true;
}

// Record ::= SEQUENCE { id INTEGER (0..65535), name IA5String (SIZE (1..32)),
//   code PrintableString (SIZE (2)), flag BOOLEAN, level ENUMERATED {low, mid, high},
//   tag OCTET STRING (SIZE (4)) OPTIONAL, items SEQUENCE (SIZE (0..8)) OF INTEGER (-100..100) }
bool conforms(const nlohmann::json& r) {
    if (!r.is_object()) return false;
    auto id = r.find("id"), name = r.find("name"), code = r.find("code"), flag = r.find("flag"),
         level = r.find("level"), tag = r.find("tag"), items = r.find("items");
    if (id == r.end() || !inRange(*id, 0, 65535)) return false;
    if (name == r.end() || !name->is_string()) return false;
    const std::string& n = name->get_ref<const std::string&>();
    if (n.empty() || n.size() > 32 || !ia5(n)) return false;
    if (code == r.end() || !code->is_string()) return false;
    const std::string& c = code->get_ref<const std::string&>();
    if (c.size() != 2 || !printable(c)) return false;
    if (flag == r.end() || !flag->is_boolean()) return false;
    if (level == r.end() || !level->is_string()) return false;
    const std::string& l = level->get_ref<const std::string&>();
    if (l != "low" && l != "mid" && l != "high") return false;
    if (tag != r.end()) {
        // JER: an OCTET STRING as hexadecimal digits.
        if (!tag->is_string()) return false;
        const std::string& t = tag->get_ref<const std::string&>();
        if (t.size() != 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    }
    if (items == r.end() || !items->is_array() || items->size() > 8) return false;
    for (const auto& i : *items)
        if (!inRange(i, -100, 100)) return false;
    return true;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    auto start = std::chrono::steady_clock::now();
    unsigned long values = 0, violations = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !conforms(j)) violations++;
        values++;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lu %.6f %lu\n", values, s, violations);
    return 0;
}
