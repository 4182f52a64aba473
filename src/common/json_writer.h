// A small JSON writer (RFC 8259) for the machine output: compact, one
// document per line. Texts are image bytes, written as the Unicode code
// points of the same values (Latin-1), so any name is valid UTF-8 JSON and
// maps back to its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JsonWriter {
    std::string text;
    // Per open object or array: whether a value has been written in it yet.
    std::vector<bool> has_value;
    bool after_key = false;
};

void json_begin_object(JsonWriter& w);
void json_end_object(JsonWriter& w);
void json_begin_array(JsonWriter& w);
void json_end_array(JsonWriter& w);
// The key of the next member of the open object.
void json_key(JsonWriter& w, std::string_view key);

void json_bytes(JsonWriter& w, std::string_view bytes);  // a string of image bytes
void json_int(JsonWriter& w, int64_t value);
void json_bool(JsonWriter& w, bool value);
void json_null(JsonWriter& w);

// Key and value in one call, for the common members.
inline void json_text_member(JsonWriter& w, std::string_view key, std::string_view bytes) {
    json_key(w, key);
    json_bytes(w, bytes);
}
inline void json_int_member(JsonWriter& w, std::string_view key, int64_t value) {
    json_key(w, key);
    json_int(w, value);
}
inline void json_bool_member(JsonWriter& w, std::string_view key, bool value) {
    json_key(w, key);
    json_bool(w, value);
}
// An integer, or null when there is none.
void json_optional_member(JsonWriter& w, std::string_view key, const std::optional<int64_t>& value);
