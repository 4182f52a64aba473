// A small strict JSON reader (RFC 8259) for checking the tool's machine
// output: integers only (the tool writes no fractions), strings must be
// valid UTF-8 whose code points all lie below 256 and come back as those
// bytes (the tool writes image bytes as Latin-1). Anything else throws.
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

// The documents of a text, each followed by a newline (one per line or not).
std::vector<JsonValue> json_documents(const std::string& text);
// Exactly one document (and white space).
JsonValue json_document(const std::string& text);
