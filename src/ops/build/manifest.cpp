// Reading manifest.json: every field the build uses is checked before any
// file of the folder is opened; the informative fields are ignored.
#include "ops/build/manifest.h"

#include <cstring>

#include "common/json_read.h"
#include "image/option_table.h"
#include "ops/convert/epa_layout.h"
#include "platform/text_format.h"

namespace {

using Type = JsonNode::Type;

struct Reader {
    std::string& error;

    bool fail(const std::string& place, const std::string& what) {
        error = std::string(MANIFEST_FILE) + ": " + place + ": " + what;
        return false;
    }
    bool integer(const JsonNode& n, const std::string& place, uint64_t max, const char* range, uint64_t& v) {
        if (n.type != Type::integer || n.integer < 0 || static_cast<uint64_t>(n.integer) > max)
            return fail(place, std::string("expected an integer ") + range);
        v = static_cast<uint64_t>(n.integer);
        return true;
    }
    bool text(const JsonNode& n, const std::string& place, std::string& v) {
        if (n.type != Type::string) return fail(place, "expected a string");
        v = json_utf8(n.text);
        return true;
    }
    bool word16(const JsonNode* n, const std::string& place, std::optional<uint16_t>& v) {
        if (!n || n->type == Type::null) return true;
        uint64_t x = 0;
        if (!integer(*n, place, 0xFFFF, "0 to 0xFFFF", x)) return false;
        v = static_cast<uint16_t>(x);
        return true;
    }
    bool size(const JsonNode* n, const std::string& place, std::optional<uint64_t>& v) {
        if (!n || n->type == Type::null) return true;
        uint64_t x = 0;
        if (!integer(*n, place, UINT32_MAX, "0 to 0xFFFFFFFF", x)) return false;
        v = x;
        return true;
    }
    bool entry(const JsonNode& n, const std::string& at, ManifestEntry& e);
    bool parts(const JsonNode& n, const std::string& at, ManifestEntry& e);
    bool digest(const JsonNode& n, const std::string& place, std::string& v);
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "SEG:OFF": one to four hex digits each.
bool address_form(const std::string& a) {
    size_t colon = a.find(':');
    // npos is ruled out first because the length sums would wrap with it. For "F000:12", colon is
    // 4 and 7 - 4 - 1 = 2 digits follow.
    if (colon == std::string::npos || colon == 0 || colon > 4 || a.size() - colon - 1 < 1 || a.size() - colon - 1 > 4)
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (k != colon && !is_hex(a[k])) return false;
    return true;
}

// `count` bytes written as two hexadecimal digits each, either case.
bool hex_bytes(const std::string& t, size_t count, std::vector<uint8_t>& out) {
    // The exact length also makes it even, which keeps t[i + 1] in range below.
    if (t.size() != 2 * count) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < t.size(); i += 2) {
        int hi = digit(t[i]), lo = digit(t[i + 1]);
        // On a bad digit `out` keeps the bytes decoded so far, so it means something only after
        // true.
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "1F" gives 1 << 4 | 15 = 31.
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// A SHA-256 in hex, either case, kept in lower case.
bool Reader::digest(const JsonNode& n, const std::string& place, std::string& v) {
    if (!text(n, place, v)) return false;
    bool hex = v.size() == 64;
    for (char& c : v) {
        if (!is_hex(c)) hex = false;
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return hex || fail(place, "expected 64 hexadecimal digits");
}

bool Reader::entry(const JsonNode& n, const std::string& at, ManifestEntry& e) {
    if (n.type != Type::object) return fail(at, "expected an object");
    const JsonNode* file = json_member(n, "file");
    if (!file) return fail(at + ".file", "missing");
    if (!text(*file, at + ".file", e.file)) return false;
    if (!folder_name_safe(e.file))
        return fail(at + ".file", "\"" + printable(e.file, HighBytes::keep) + "\" is no plain file name of the folder");
    if (const JsonNode* index = json_member(n, "index"); index && index->type != Type::null) {
        uint64_t v = 0;
        if (!integer(*index, at + ".index", 0xFFFF, "0 to 0xFFFF", v)) return false;
        e.index = static_cast<unsigned>(v);
    }
    if (const JsonNode* option = json_member(n, "option"); option && option->type != Type::null) {
        std::string t;
        if (!text(*option, at + ".option", t)) return false;
        e.option = lookup_option(t);
        if (e.option == 0 || e.option == OPT_D) return fail(at + ".option", "\"" + printable(t, HighBytes::keep) + "\" is no add option of the table");
    }
    if (const JsonNode* address = json_member(n, "address"); address && address->type != Type::null) {
        if (!text(*address, at + ".address", e.address)) return false;
        if (!address_form(e.address)) return fail(at + ".address", "expected \"SEG:OFF\" in hexadecimal");
    }
    if (!word16(json_member(n, "id"), at + ".id", e.id)) return false;
    if (!word16(json_member(n, "load_offset"), at + ".load_offset", e.load_offset)) return false;
    if (const JsonNode* name = json_member(n, "name"); name && name->type != Type::null) {
        std::string bytes;
        if (name->type != Type::string || !json_latin1(name->text, bytes) || bytes.size() > MAX_ELEMENT_NAME)
            return fail(at + ".name", MANIFEST_NAME_RANGE);
        e.name = bytes;
    }
    if (const JsonNode* form = json_member(n, "form"); form && form->type != Type::null) {
        std::string t;
        if (!text(*form, at + ".form", t)) return false;
        std::optional<FolderForm> named = folder_form_named(t);
        if (!named) return fail(at + ".form", folder_form_expected());
        e.form = *named;
    }
    if (const JsonNode* icon = json_member(n, "icon"); icon && icon->type != Type::null) {
        std::string t;
        if (!text(*icon, at + ".icon", t)) return false;
        if (!hex_bytes(t, EPA_ICON_BYTES, e.icon)) return fail(at + ".icon", "expected 140 hexadecimal digits");
    }
    if (!size(json_member(n, "file_offset"), at + ".file_offset", e.file_offset)) return false;
    if (!size(json_member(n, "stored_size"), at + ".stored_size", e.stored_size)) return false;
    if (const JsonNode* sha = json_member(n, "sha256"); sha && sha->type != Type::null) {
        std::string v;
        if (!digest(*sha, at + ".sha256", v)) return false;
        e.sha256 = v;
    }
    if (!parts(n, at, e)) return false;
    if (!e.index && e.option == 0 && !e.id) return fail(at + ".option", "a new entry needs an option or an id");
    return true;
}

// The files of a form held as a folder, under the key its row names: plain
// names, each once (case ignored, as the extract hands them out). The key
// of another form than the entry's is refused, so that no list is ignored.
bool Reader::parts(const JsonNode& n, const std::string& at, ManifestEntry& e) {
    for (const FolderFormRow& row : FOLDER_FORMS) {
        if (!row.parts_key) continue;
        const JsonNode* list = json_member(n, row.parts_key);
        const std::string place = at + "." + row.parts_key;
        if (row.form != e.form) {
            if (list && list->type != Type::null)
                return fail(place, std::string("only an entry of the form \"") + row.name + "\" lists them");
            continue;
        }
        if (!list) return fail(place, "missing: the form \"" + std::string(row.name) + "\" lists its files");
        if (list->type != Type::array) return fail(place, "expected an array of file names");
        for (size_t k = 0; k < list->items.size(); ++k) {
            const std::string item = place + "[" + std::to_string(k) + "]";
            std::string name;
            if (!text(list->items[k], item, name)) return false;
            if (!folder_name_safe(name))
                return fail(item, "\"" + printable(name, HighBytes::keep) + "\" is no plain file name of the folder");
            for (size_t j = 0; j < e.parts.size(); ++j)
                if (equals_ignoring_case(e.parts[j], name))
                    return fail(item, "\"" + printable(name, HighBytes::keep) + "\" is listed twice ([" + std::to_string(j) + "])");
            e.parts.push_back(name);
        }
    }
    return true;
}

}  // namespace

const char* const MANIFEST_NAME_RANGE = "expected a string of at most 230 code points 0 to 255";

bool folder_name_safe(const std::string& name) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before it.
    // The leading-dot test also covers "." and "..".
    if (name.empty() || name[0] == '.' || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
    return !equals_ignoring_case(name, MANIFEST_FILE) && !equals_ignoring_case(name, BASE_FILE);
}

bool manifest_read(const std::string& text, Manifest& m, std::string& error) {
    Reader r{error};
    m = Manifest{};
    JsonParse parsed = json_parse(text);
    if (!parsed.ok) {
        error = std::string(MANIFEST_FILE) + (parsed.duplicate_key ? ": " : ": not JSON: ") + parsed.error;
        return false;
    }
    const JsonNode& root = parsed.root;
    if (root.type != Type::object) return r.fail("the document", "expected an object");
    const JsonNode* format = json_member(root, "format");
    if (!format) return r.fail("format", "missing: this folder was written before manifest format 1");
    if (format->type != Type::integer) return r.fail("format", "expected an integer");
    if (format->integer != 1) return r.fail("format", std::to_string(format->integer) + " is not known (this tool reads format 1)");

    if (const JsonNode* at = json_member(root, "at")) {
        uint64_t v = 0;
        if (!r.integer(*at, "at", UINT32_MAX, "0 to 0xFFFFFFFF", v)) return false;
        m.at = v;
    }
    const JsonNode* base = json_member(root, "base");
    if (!base || base->type != Type::object) return r.fail("base", "expected an object");
    std::string file;
    const JsonNode* base_file = json_member(*base, "file");
    if (!base_file) return r.fail("base.file", "missing");
    if (!r.text(*base_file, "base.file", file)) return false;
    if (file != BASE_FILE) return r.fail("base.file", "expected \"base.bin\"");
    const JsonNode* base_size = json_member(*base, "size");
    if (!base_size) return r.fail("base.size", "missing");
    if (!r.integer(*base_size, "base.size", UINT32_MAX, "0 to 0xFFFFFFFF", m.base_size)) return false;
    const JsonNode* sha = json_member(*base, "sha256");
    if (!sha) return r.fail("base.sha256", "missing");
    if (!r.digest(*sha, "base.sha256", m.base_sha256)) return false;

    if (const JsonNode* slot = json_member(root, "boot_block_update"); slot && slot->type != Type::null) {
        if (slot->type != Type::object) return r.fail("boot_block_update", "expected an object");
        const JsonNode* slot_file = json_member(*slot, "file");
        if (!slot_file) return r.fail("boot_block_update.file", "missing");
        if (!r.text(*slot_file, "boot_block_update.file", file)) return false;
        if (file != BOOT_BLOCK_UPDATE_FILE) return r.fail("boot_block_update.file", std::string("expected \"") + BOOT_BLOCK_UPDATE_FILE + "\"");
        const JsonNode* offset = json_member(*slot, "file_offset");
        if (!offset) return r.fail("boot_block_update.file_offset", "missing");
        ManifestSlot s;
        if (!r.integer(*offset, "boot_block_update.file_offset", UINT32_MAX, "0 to 0xFFFFFFFF", s.file_offset)) return false;
        m.boot_block_update = s;
    }

    const JsonNode* files = json_member(root, "files");
    if (!files || files->type != Type::array) return r.fail("files", "expected an array");
    for (size_t k = 0; k < files->items.size(); ++k) {
        ManifestEntry e;
        if (!r.entry(files->items[k], "files[" + std::to_string(k) + "]", e)) return false;
        m.files.push_back(std::move(e));
    }
    return true;
}
