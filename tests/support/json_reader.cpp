// Strict recursive-descent JSON reading for the tests.
#include "json_reader.h"

#include <stdexcept>

namespace {

// Reads a text left to right through one cursor, i. Each helper leaves i just past what it
// accepted, and value() calls itself for nested items. fail() throws with the current offset, so
// no caller has to pass an error on or rewind. The text is held by reference and must outlive the
// reader.
struct Reader {
    const std::string& t;
    size_t i = 0;
    int depth = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i));
    }
    void space() {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    }
    // The end of the text reads as NUL, which starts no token, so callers can test the next
    // character without a bounds check of their own.
    char peek() const { return i < t.size() ? t[i] : '\0'; }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++i;
    }
    // What follows the word is not looked at here: for "truex" the x stays unread, and the caller
    // fails on it because it wants a comma, a closing bracket or a newline.
    void word(const char* w, JsonValue& v, JsonValue::Type type, bool b) {
        for (const char* p = w; *p; ++p) expect(*p);
        v.type = type;
        v.boolean = b;
    }

    // Reads exactly four digits, the most significant first: "00e9" shifts in 0, 0, 14 and 9 and
    // gives 0xE9. A text that ends early fails through peek()'s NUL.
    unsigned hex4() {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = peek();
            ++i;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else fail("bad \\u escape");
        }
        return v;
    }

    // One UTF-8 sequence, checked for shortest form.
    unsigned utf8() {
        // Reads without a bounds check, so i must be inside the text; string() has made sure of
        // that.
        auto b = static_cast<unsigned char>(t[i++]);
        if (b < 0x80) return b;
        int more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0) fail("bad UTF-8 lead byte");
        // The mask keeps the lead byte's payload bits: for C3 A9, more is 1, the mask is 0x1F and
        // cp starts as 3; the next byte makes it (3 << 6) | 0x29 = 0xE9.
        unsigned cp = b & (0x3F >> more);
        for (int k = 0; k < more; ++k) {
            if (i >= t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) fail("bad UTF-8 continuation");
            cp = (cp << 6) | (static_cast<unsigned char>(t[i++]) & 0x3F);
        }
        static const unsigned least[4] = {0, 0x80, 0x800, 0x10000};
        // Indexed by the number of continuation bytes: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach, and is refused. Entry 0 is not used, since ASCII has returned already.
        if (cp < least[more]) fail("overlong UTF-8");
        return cp;
    }

    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (i >= t.size()) fail("unterminated string");
            char c = t[i];
            if (c == '"') {
                ++i;
                return out;
            }
            unsigned cp;
            if (static_cast<unsigned char>(c) < 0x20) fail("raw control character in string");
            if (c == '\\') {
                ++i;
                char e = peek();
                ++i;
                switch (e) {
                case '"': cp = '"'; break;
                case '\\': cp = '\\'; break;
                case '/': cp = '/'; break;
                case 'b': cp = 8; break;
                case 'f': cp = 12; break;
                case 'n': cp = 10; break;
                case 'r': cp = 13; break;
                case 't': cp = 9; break;
                case 'u': cp = hex4(); break;
                default: fail("bad escape");
                }
            } else {
                cp = utf8();
            }
            if (cp > 0xFF) fail("code point above 0xFF: not an image byte");
            out.push_back(static_cast<char>(cp));
        }
    }

    JsonValue value() {
        // Counts the values now open: 64 levels are accepted and the 65th fails, which bounds the
        // recursion. The count goes down again only on the normal return, as a failure ends the
        // whole read.
        if (++depth > 64) fail("nested too deep");
        space();
        JsonValue v;
        char c = peek();
        if (c == '{') {
            ++i;
            v.type = JsonValue::Type::object;
            space();
            // The empty object is settled first, because the loop below demands at least one
            // member.
            if (peek() == '}') {
                ++i;
            } else {
                for (;;) {
                    space();
                    std::string key = string();
                    // Lookup by key stops at the first match, so a second member of the same name
                    // would otherwise go unnoticed.
                    if (v.has(key)) fail("duplicate key " + key);
                    space();
                    expect(':');
                    v.members.emplace_back(key, value());
                    space();
                    // After a comma the loop needs another key, so a trailing comma as in {"a":1,}
                    // fails in string().
                    if (peek() == ',') { ++i; continue; }
                    expect('}');
                    break;
                }
            }
        } else if (c == '[') {
            ++i;
            v.type = JsonValue::Type::array;
            space();
            if (peek() == ']') {
                ++i;
            } else {
                for (;;) {
                    v.items.push_back(value());
                    space();
                    // A trailing comma fails here as well: value() then meets the closing bracket
                    // and finds no value starting with it.
                    if (peek() == ',') { ++i; continue; }
                    expect(']');
                    break;
                }
            }
        } else if (c == '"') {
            v.type = JsonValue::Type::string;
            v.bytes = string();
        } else if (c == 't') {
            word("true", v, JsonValue::Type::boolean, true);
        } else if (c == 'f') {
            word("false", v, JsonValue::Type::boolean, false);
        } else if (c == 'n') {
            word("null", v, JsonValue::Type::null, false);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            bool negative = c == '-';
            if (negative) ++i;
            if (!(peek() >= '0' && peek() <= '9')) fail("bad number");
            // A lone 0 and -0 pass, while 01 and -01 fail.
            if (peek() == '0' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') fail("leading zero");
            int64_t n = 0;
            while (peek() >= '0' && peek() <= '9') n = n * 10 + (t[i++] - '0');
            // Even a whole number written as 1.0 or 1e3 is refused; without this test the error
            // would come later, as an unexpected character after the 1.
            if (peek() == '.' || peek() == 'e' || peek() == 'E') fail("not an integer");
            v.type = JsonValue::Type::integer;
            v.integer = negative ? -n : n;
        } else {
            fail("unexpected character");
        }
        --depth;
        return v;
    }
};

}  // namespace

bool JsonValue::has(const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return true;
    return false;
}

// The reference points into this value's own members, so it must not outlive the value. Use has()
// first for a member that may be absent.
const JsonValue& JsonValue::operator[](const std::string& key) const {
    if (type != Type::object) throw std::runtime_error("JSON: not an object, looking for " + key);
    for (const auto& m : members)
        if (m.first == key) return m.second;
    throw std::runtime_error("JSON: no member " + key);
}

const JsonValue& JsonValue::operator[](size_t k) const {
    if (type != Type::array || k >= items.size()) throw std::runtime_error("JSON: no item " + std::to_string(k));
    return items[k];
}

int64_t JsonValue::num() const {
    if (type != Type::integer) throw std::runtime_error("JSON: not an integer");
    return integer;
}

const std::string& JsonValue::str() const {
    if (type != Type::string) throw std::runtime_error("JSON: not a string");
    return bytes;
}

bool JsonValue::truth() const {
    if (type != Type::boolean) throw std::runtime_error("JSON: not a boolean");
    return boolean;
}

std::vector<JsonValue> json_documents(const std::string& text) {
    std::vector<JsonValue> docs;
    Reader r{text};
    for (;;) {
        r.space();
        if (r.i >= text.size()) return docs;
        docs.push_back(r.value());
        // The newline must come directly after the value, with no blanks between, and the last
        // document needs one too. It is only peeked at; space() consumes it on the next round. A
        // text of white space alone gives an empty list.
        if (r.peek() != '\n') r.fail("document not followed by a newline");
    }
}

JsonValue json_document(const std::string& text) {
    std::vector<JsonValue> docs = json_documents(text);
    if (docs.size() != 1) throw std::runtime_error("JSON: " + std::to_string(docs.size()) + " documents, not one");
    return docs[0];
}
