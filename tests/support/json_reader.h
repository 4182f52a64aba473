// The tool's machine output as the tests read it: the tool's own JSON reader
// (common/json_read.h), with what the tool's writer promises on top of RFC
// 8259 checked too: integers only (the tool writes no fractions), strings
// whose code points all lie below 256 and come back as those bytes (the tool
// writes image bytes as Latin-1), no key twice in an object, and each
// document one line of its own. Anything else throws.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Type { null, boolean, integer, string, array, object } type = Type::null;
    bool boolean = false;
    int64_t integer = 0;
    std::string bytes;  // a string's code points as bytes
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    bool is_null() const { return type == Type::null; }
    bool has(const std::string& key) const;
    // Member or item; throws when it is not there.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t i) const;
    size_t size() const { return type == Type::object ? members.size() : items.size(); }
    int64_t num() const;        // throws unless an integer
    const std::string& str() const;  // throws unless a string
    bool truth() const;         // throws unless a boolean
};

// The documents of a text, each one line ended by its newline; lines of
// white space alone are passed over.
std::vector<JsonValue> json_documents(const std::string& text);
// Exactly one document (and white space).
JsonValue json_document(const std::string& text);
