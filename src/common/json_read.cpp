// Recursive descent over the manifest text, with a depth limit so that a
// damaged manifest can't exhaust the stack.
#include "common/json_read.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr int MAX_DEPTH = 64;

// A key as a message shows it: printable ASCII as it is, the rest as \u escapes.
std::string shown_key(const std::u32string& key) {
    std::string out;
    for (char32_t c : key) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char esc[16];
        std::snprintf(esc, sizeof esc, c > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(c));
        out += esc;
    }
    return out;
}

struct Parser {
    const std::string& s;
    size_t at = 0;
    std::string error;
    bool duplicate = false;  // the error is a key given twice

    // The line and column of a place in the text, from 1.
    std::pair<size_t, size_t> line_of(size_t place) const {
        size_t line = 1, column = 1;
        for (size_t k = 0; k < place && k < s.size(); ++k) {
            if (s[k] == '\n') ++line, column = 1;
            else ++column;
        }
        return {line, column};
    }
    std::string place(size_t k) const {
        auto [line, column] = line_of(k);
        return "line " + std::to_string(line) + " column " + std::to_string(column);
    }
    bool fail(const std::string& what) {
        if (!error.empty()) return false;
        error = place(at) + ": " + what;
        return false;
    }
    // A key given twice: readers differ in which one they take, so the
    // document means nothing sure.
    bool twice(const std::u32string& key, size_t first, size_t again) {
        if (!error.empty()) return false;
        duplicate = true;
        error = place(again) + ": the key \"" + shown_key(key) + "\" is given twice in one object (first at " +
                place(first) + ")";
        return false;
    }
    void space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    }
    bool word(const char* w) {
        size_t n = std::strlen(w);
        if (s.compare(at, n, w) != 0) return fail("expected a JSON value");
        at += n;
        return true;
    }
    bool hex4(uint32_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k, ++at) {
            if (at >= s.size()) return fail("unfinished \\u escape");
            char c = s[at];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return fail("bad \\u escape");
            v = v << 4 | static_cast<uint32_t>(d);
        }
        return true;
    }
    // One UTF-8 sequence at `at`, checked (no overlong forms, no surrogates).
    bool utf8(uint32_t& cp) {
        auto b = [&](size_t k) { return static_cast<uint8_t>(s[at + k]); };
        uint8_t c = b(0);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || at + n > s.size()) return fail("invalid UTF-8");
        cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n; ++k) {
            if ((b(k) & 0xC0) != 0x80) return fail("invalid UTF-8");
            cp = cp << 6 | (b(k) & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return fail("invalid UTF-8");
        at += n;
        return true;
    }
    bool string(std::u32string& out) {
        ++at;  // the opening quote
        for (;;) {
            if (at >= s.size()) return fail("unfinished string");
            char c = s[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (static_cast<uint8_t>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                uint32_t cp = 0;
                if (!utf8(cp)) return false;
                out.push_back(cp);
                continue;
            }
            if (++at >= s.size()) return fail("unfinished string");
            char e = s[at++];
            const char* plain = std::strchr("\"\\/bfnrt", e);
            if (e != 'u') {
                if (!plain || e == 0) return fail("bad escape in a string");
                static const char32_t meaning[] = U"\"\\/\b\f\n\r\t";
                out.push_back(meaning[plain - "\"\\/bfnrt"]);
                continue;
            }
            uint32_t v;
            if (!hex4(v)) return false;
            if (v >= 0xD800 && v < 0xDC00) {
                uint32_t low;
                if (s.compare(at, 2, "\\u") != 0) return fail("lone surrogate in a string");
                at += 2;
                if (!hex4(low)) return false;
                if (low < 0xDC00 || low >= 0xE000) return fail("lone surrogate in a string");
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            } else if (v >= 0xDC00 && v < 0xE000) {
                return fail("lone surrogate in a string");
            }
            out.push_back(v);
        }
    }
    bool number(JsonNode& n) {
        bool negative = s[at] == '-';
        if (negative) ++at;
        if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("expected a JSON value");
        if (s[at] == '0' && at + 1 < s.size() && s[at + 1] >= '0' && s[at + 1] <= '9') return fail("leading zero in a number");
        bool fits = true;
        uint64_t v = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            uint64_t d = static_cast<uint64_t>(s[at++] - '0');
            if (v > (UINT64_MAX - d) / 10) fits = false;
            else v = v * 10 + d;
        }
        bool whole = true;
        if (at < s.size() && s[at] == '.') {
            whole = false;
            if (++at >= s.size() || s[at] < '0' || s[at] > '9') return fail("bad fraction");
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            whole = false;
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
            if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("bad exponent");
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        }
        if (whole && fits && v <= (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) {
            n.type = JsonNode::Type::integer;
            n.integer = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
        } else {
            n.type = JsonNode::Type::number;
        }
        return true;
    }
    bool value(JsonNode& n, int depth) {
        if (depth > MAX_DEPTH) return fail("nested too deeply");
        space();
        if (at >= s.size()) return fail("expected a JSON value");
        char c = s[at];
        if (c == '{') {
            n.type = JsonNode::Type::object;
            ++at;
            space();
            if (at < s.size() && s[at] == '}') return ++at, true;
            std::map<std::u32string, size_t> seen;  // each key and where it began
            for (;;) {
                space();
                if (at >= s.size() || s[at] != '"') return fail("expected a member name");
                std::pair<std::u32string, JsonNode> m;
                size_t key_at = at;
                if (!string(m.first)) return false;
                auto [first, fresh] = seen.emplace(m.first, key_at);
                if (!fresh) return twice(m.first, first->second, key_at);
                space();
                if (at >= s.size() || s[at] != ':') return fail("expected ':'");
                ++at;
                if (!value(m.second, depth + 1)) return false;
                n.members.push_back(std::move(m));
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            n.type = JsonNode::Type::array;
            ++at;
            space();
            if (at < s.size() && s[at] == ']') return ++at, true;
            for (;;) {
                n.items.emplace_back();
                if (!value(n.items.back(), depth + 1)) return false;
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            n.type = JsonNode::Type::string;
            return string(n.text);
        }
        if (c == 't') return n.type = JsonNode::Type::boolean, n.boolean = true, word("true");
        if (c == 'f') return n.type = JsonNode::Type::boolean, word("false");
        if (c == 'n') return word("null");
        return number(n);
    }
};

}  // namespace

JsonParse json_parse(const std::string& text) {
    JsonParse result;
    Parser p{text, 0, {}};
    if (!p.value(result.root, 0)) {
        result.error = p.error;
        result.duplicate_key = p.duplicate;
        return result;
    }
    p.space();
    if (p.at != text.size()) {
        p.fail("text after the JSON value");
        result.error = p.error;
        return result;
    }
    result.ok = true;
    return result;
}

const JsonNode* json_member(const JsonNode& object, const std::string& key) {
    for (const auto& m : object.members)
        if (json_utf8(m.first) == key) return &m.second;
    return nullptr;
}

bool json_latin1(const std::u32string& text, std::string& bytes) {
    bytes.clear();
    for (char32_t c : text) {
        if (c > 0xFF) return false;
        bytes.push_back(static_cast<char>(c));
    }
    return true;
}

std::string json_utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
