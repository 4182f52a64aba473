// JSON text building with commas and escapes.
#include "common/json_writer.h"

#include <cstdio>

namespace {

// A comma before every value but the first of its container; none after a key.
void before_value(JsonWriter& w) {
    if (w.after_key) {
        w.after_key = false;
        return;
    }
    if (!w.has_value.empty()) {
        if (w.has_value.back()) w.text.push_back(',');
        w.has_value.back() = true;
    }
}

void put_string(std::string& out, std::string_view bytes) {
    out.push_back('"');
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        if (b == '"' || b == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20 || b == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out.append(esc);
        } else if (b < 0x80) {
            out.push_back(c);
        } else {
            // Latin-1: the code point of the byte's value, in two UTF-8 bytes.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    out.push_back('"');
}

}  // namespace

void json_begin_object(JsonWriter& w) {
    before_value(w);
    w.text.push_back('{');
    w.has_value.push_back(false);
}

void json_end_object(JsonWriter& w) {
    w.text.push_back('}');
    w.has_value.pop_back();
}

void json_begin_array(JsonWriter& w) {
    before_value(w);
    w.text.push_back('[');
    w.has_value.push_back(false);
}

void json_end_array(JsonWriter& w) {
    w.text.push_back(']');
    w.has_value.pop_back();
}

void json_key(JsonWriter& w, std::string_view key) {
    before_value(w);
    put_string(w.text, key);
    w.text.push_back(':');
    w.after_key = true;
}

void json_bytes(JsonWriter& w, std::string_view bytes) {
    before_value(w);
    put_string(w.text, bytes);
}

void json_int(JsonWriter& w, int64_t value) {
    before_value(w);
    w.text.append(std::to_string(value));
}

void json_bool(JsonWriter& w, bool value) {
    before_value(w);
    w.text.append(value ? "true" : "false");
}

void json_null(JsonWriter& w) {
    before_value(w);
    w.text.append("null");
}

void json_optional_member(JsonWriter& w, std::string_view key, const std::optional<int64_t>& value) {
    json_key(w, key);
    if (value) json_int(w, *value);
    else json_null(w);
}
