// The tests' JSON checks over the tool's reader: its tree taken over with the
// rules the tool's own output keeps.
#include "json_reader.h"

#include <stdexcept>

#include "common/json_read.h"

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("JSON: " + what); }

// A false return from json_latin1 ends in a throw, so a partly converted string never reaches a
// caller. U+00E9 comes back as the single byte 0xE9, while U+0100 is refused.
std::string image_bytes(const std::u32string& text) {
    std::string bytes;
    if (!json_latin1(text, bytes)) fail("code point above 0xFF: not an image byte");
    return bytes;
}

// Copies the tree depth first, calling itself for array items and member values. A throw at any
// depth leaves through all the levels, so the caller gets the whole tree or none of it.
JsonValue value_of(const JsonNode& n) {
    JsonValue v;
    switch (n.type) {
    case JsonNode::Type::null:
        break;
    case JsonNode::Type::boolean:
        v.type = JsonValue::Type::boolean;
        v.boolean = n.boolean;
        break;
    case JsonNode::Type::integer:
        v.type = JsonValue::Type::integer;
        v.integer = n.integer;
        break;
    case JsonNode::Type::number:
        // No break is needed: fail is noreturn, so control can't run on into the string case.
        fail("not an integer");
    case JsonNode::Type::string:
        v.type = JsonValue::Type::string;
        v.bytes = image_bytes(n.text);
        break;
    case JsonNode::Type::array:
        v.type = JsonValue::Type::array;
        for (const JsonNode& item : n.items) v.items.push_back(value_of(item));
        break;
    case JsonNode::Type::object:
        v.type = JsonValue::Type::object;
        for (const auto& m : n.members) {
            std::string key = image_bytes(m.first);
            // The test has to come before the insertion, or a key would find itself. For
            // {"a":1,"a":2} the second "a" finds the first and throws; otherwise operator[] would
            // silently go on returning the first value.
            if (v.has(key)) fail("duplicate key " + key);
            v.members.emplace_back(key, value_of(m.second));
        }
        break;
    }
    return v;
}

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One line's document; it ends right before the line's newline.
JsonValue document_of(const std::string& line, size_t line_number) {
    JsonParse parsed = json_parse(line);
    if (!parsed.ok) fail("the document on line " + std::to_string(line_number) + ": " + parsed.error);
    // back() needs a line that isn't empty, which json_documents ensures by passing over blank
    // ones. A line ended by "\r\n" still holds its '\r' here and is refused, as is one with a
    // trailing space.
    if (white(line.back())) fail("the document on line " + std::to_string(line_number) + " not followed by a newline");
    return value_of(parsed.root);
}

}  // namespace

bool JsonValue::has(const std::string& key) const {
    for (const auto& m : members)
        if (m.first == key) return true;
    return false;
}

// The reference points into this value and dies with it, so a document must be kept in a variable
// while its members are in use.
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
    size_t line_number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        ++line_number;
        bool blank = true;
        for (char c : line) blank = blank && white(c);
        if (!blank) {
            // Only a line with content needs its newline; white space left over at the end of the
            // text is accepted.
            if (end == std::string::npos)
                fail("the document on line " + std::to_string(line_number) + " not followed by a newline");
            docs.push_back(document_of(line, line_number));
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return docs;
}

// An empty text fails here too, with a count of 0.
JsonValue json_document(const std::string& text) {
    std::vector<JsonValue> docs = json_documents(text);
    if (docs.size() != 1) throw std::runtime_error("JSON: " + std::to_string(docs.size()) + " documents, not one");
    return docs[0];
}
