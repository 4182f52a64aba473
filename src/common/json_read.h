// A small strict JSON reader (RFC 8259) for the folder's manifest (and the
// tests): integers only (the manifest holds no fractions), strings kept as
// their code points, each key once in its object.
// A fault is a result with its place, never an exception.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JsonNode {
    enum class Type : uint8_t { null, boolean, integer, number, string, array, object } type = Type::null;
    bool boolean = false;
    int64_t integer = 0;          // Type::integer; `number` is anything else numeric (fraction, exponent, too large)
    std::u32string text;          // a string's code points
    std::vector<JsonNode> items;  // an array's values
    std::vector<std::pair<std::u32string, JsonNode>> members;  // an object's members, in order
};

struct JsonParse {
    bool ok = false;
    JsonNode root;
    std::string error;  // "line L column C: what was expected", when not ok
    // Not ok because one object gives a key twice: the text is JSON, but
    // not one document that means one thing ("line L column C: the key ... twice").
    bool duplicate_key = false;
};

JsonParse json_parse(const std::string& text);

// The member of that key, or null when the object has none.
const JsonNode* json_member(const JsonNode& object, const std::string& key);
// The code points as bytes when every one is below 256 (Latin-1).
bool json_latin1(const std::u32string& text, std::string& bytes);
// The code points as UTF-8.
std::string json_utf8(const std::u32string& text);
