// One update into the micro code component, then the component through the add path.
#include "ops/microcode/update_add.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "image/chain_model.h"
#include "image/chain_walk.h"
#include "image/identifiers.h"
#include "image/microcode_entry.h"
#include "image/unpack_memory.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "ops/add/combine.h"
#include "ops/add/payload_cut.h"
#include "ops/list/microcode.h"
#include "ops/microcode/boot_block_slot.h"
#include "ops/microcode/extended_table.h"
#include "ops/microcode/component_contents.h"
#include "ops/microcode/indexed_table.h"
#include "platform/files.h"

namespace {

constexpr OpResult FAILED{Outcome::option_failed, true};

struct Update {
    const uint8_t* p = nullptr;
    uint32_t signature = 0, flags = 0, revision = 0;
};

Update update_at(const uint8_t* p) {
    const MicrocodeHeader h = microcode_header(p);
    return {p, h.cpuid, h.processor_flags, h.revision};
}

// The update of FILE at `at`, when it is one this image can take; its size
// in `total`. False (and said why) when it is not.
bool file_update_at(RunContext& run, const std::string& name, const std::vector<uint8_t>& bytes, uint64_t at,
                    std::vector<Update>& out, uint64_t& total) {
    const uint8_t* p = bytes.data() + at;
    const uint64_t room = bytes.size() - at;
    const MicrocodeCheck c = microcode_check(p, room);
    if (!c.header) {
        console_failure_printf(run.con, "%s holds no micro code update at offset %llu (header version 1)\n",
                               name.c_str(), static_cast<unsigned long long>(at));
        return false;
    }
    const Update u = update_at(p);
    const MicrocodeHeader h = microcode_header(p);
    total = c.total;
    if (c.total == 0) {
        console_failure_printf(run.con,
                               "update 0x%X/0x%X of %s has size fields that give no size (data %u, total %u bytes)\n",
                               u.signature, u.flags, name.c_str(), h.data_size, h.total_size);
        return false;
    }
    if (!c.fits) {
        console_failure_printf(run.con, "update 0x%X/0x%X of %s is truncated: %llu bytes of %llu are there\n",
                               u.signature, u.flags, name.c_str(), static_cast<unsigned long long>(room),
                               static_cast<unsigned long long>(total));
        return false;
    }
    if (!c.sums_to_zero) {
        console_failure_printf(run.con, "update 0x%X/0x%X of %s has a bad checksum\n", u.signature, u.flags,
                               name.c_str());
        return false;
    }
    if (total != MICROCODE_ENTRY_SIZE) {
        console_failure_printf(run.con, "update 0x%X/0x%X is %llu bytes; these images take 2048-byte updates only\n",
                               u.signature, u.flags, static_cast<unsigned long long>(total));
        return false;
    }
    out.push_back(u);
    return true;
}

// The updates of FILE: back to back, or where the pointers of an indexed
// table lead (a component of that form taken out of an image, or the load
// image of its executable), those that lead past its data left out. False
// (and said why) when one is not an update this image can take.
bool file_updates(RunContext& run, const std::string& name, const std::vector<uint8_t>& bytes,
                  std::vector<Update>& out) {
    uint64_t total = 0;
    if (indexed_form(bytes)) {
        std::vector<size_t> read;  // two pointers to one update give it once
        for (size_t at : indexed_table(bytes).entries) {
            if (std::find(read.begin(), read.end(), at) != read.end()) continue;
            read.push_back(at);
            if (!file_update_at(run, name, bytes, at, out, total)) return false;
        }
    } else {
        for (uint64_t at = 0; at < bytes.size(); at += total)
            if (!file_update_at(run, name, bytes, at, out, total)) return false;
    }
    if (out.empty()) console_failure_printf(run.con, "%s holds no micro code update\n", name.c_str());
    return !out.empty();
}

// The format's text form: 32-bit words written 0x%08x, separated by commas
// or blanks, with /* */ and // comments. True when the file is in that form
// (its first word begins "0x" or a comment); `ok` false, with the line
// named, when a line holds anything else.
bool text_form(RunContext& run, const std::string& name, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
               bool& ok) {
    ok = true;
    size_t first = 0;
    while (first < in.size() && std::isspace(in[first])) ++first;
    if (in.size() - first < 2) return false;
    const bool comment = in[first] == '/' && (in[first + 1] == '*' || in[first + 1] == '/');
    const bool word = in[first] == '0' && (in[first + 1] == 'x' || in[first + 1] == 'X');
    if (!comment && !word) return false;
    unsigned line = 1;
    bool in_comment = false;
    for (size_t i = 0; i < in.size();) {
        const uint8_t c = in[i];
        if (in_comment) {
            if (c == '*' && i + 1 < in.size() && in[i + 1] == '/') {
                in_comment = false;
                i += 2;
            } else {
                line += c == '\n';
                ++i;
            }
        } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
            in_comment = true;
            i += 2;
        } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
            while (i < in.size() && in[i] != '\n') ++i;
        } else if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(c) || c == ',') {
            ++i;
        } else if (c == '0' && i + 2 < in.size() && (in[i + 1] == 'x' || in[i + 1] == 'X') && std::isxdigit(in[i + 2])) {
            uint64_t value = 0;
            size_t j = i + 2;
            for (; j < in.size() && std::isxdigit(in[j]) && j - i - 2 < 9; ++j)
                value = value << 4 | static_cast<uint64_t>(std::isdigit(in[j]) ? in[j] - '0' : (in[j] | 0x20) - 'a' + 10);
            if (value > 0xFFFFFFFFu || (j < in.size() && std::isxdigit(in[j]))) {
                console_failure_printf(run.con, "%s line %u: a word of more than 32 bits\n", name.c_str(), line);
                ok = false;
                return true;
            }
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
            i = j;
        } else {
            console_failure_printf(run.con, "%s line %u: not a 0x%%08x word, comma or comment\n", name.c_str(), line);
            ok = false;
            return true;
        }
    }
    return true;
}

bool several_bits(uint32_t flags) { return flags != 0 && (flags & (flags - 1)) != 0; }

// SIG[:FLAGS] as people write CPUIDs: hex, with or without 0x and leading zeros.
bool read_hex(const std::string& text, uint32_t& value) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8) return false;
    value = 0;
    for (char c : t) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

struct KeyWanted {
    uint32_t signature = 0;
    std::optional<uint32_t> flags;
};

bool read_key(const std::string& text, KeyWanted& key) {
    const size_t colon = text.find(':');
    if (!read_hex(text.substr(0, colon), key.signature)) return false;
    if (colon == std::string::npos) return true;
    uint32_t flags = 0;
    if (!read_hex(text.substr(colon + 1), flags)) return false;
    key.flags = flags;
    return true;
}

// The newest update of the key `key_text` names among `all`, the updates
// of `name`; null (and said why) when the key is no hex, `name` holds none
// of it, or its updates differ in flags, which then need naming.
const Update* newest_of_key(Console& con, const std::vector<Update>& all, const std::string& key_text,
                            const std::string& name) {
    KeyWanted key;
    if (!read_key(key_text, key)) {
        console_failure_printf(con, "--update=%s is no SIG[:FLAGS] in hex\n", key_text.c_str());
        return nullptr;
    }
    const Update* newest = nullptr;
    for (const Update& u : all) {
        if (u.signature != key.signature || (key.flags && u.flags != *key.flags)) continue;
        if (newest && newest->flags != u.flags) {
            console_failure_printf(con, "%s holds updates 0x%X for several flags; name one as --update=SIG:FLAGS\n",
                                   name.c_str(), key.signature);
            return nullptr;
        }
        if (!newest || u.revision > newest->revision) newest = &u;
    }
    if (!newest) console_failure_printf(con, "%s holds no micro code update %s\n", name.c_str(), key_text.c_str());
    return newest;
}

// The updates of the file the add takes: the one there is, the one
// --update names, or with --all-updates the newest of each key. Empty
// (and said why) when that leaves none or more than one without a choice.
std::vector<Update> chosen_updates(RunContext& run, const std::string& name, const std::vector<Update>& all) {
    const RunSettings& s = run.settings;
    if (s.microcode_update) {
        const Update* newest = newest_of_key(run.con, all, *s.microcode_update, name);
        if (!newest) return {};
        return {*newest};
    }
    if (all.size() == 1) return all;
    if (!s.all_updates) {
        console_failure_printf(run.con, "%s holds %zu updates; name one with --update=SIG[:FLAGS] or take --all-updates\n",
                               name.c_str(), all.size());
        return {};
    }
    std::vector<Update> newest;
    for (const Update& u : all) {
        auto same = std::find_if(newest.begin(), newest.end(), [&](const Update& n) {
            return n.signature == u.signature && n.flags == u.flags;
        });
        if (same == newest.end()) newest.push_back(u);
        else if (u.revision > same->revision) *same = u;
    }
    return newest;
}

enum class Put : uint8_t { placed, there, refused };

// What the component is: plain (updates on a 2048-byte step from 0) or an
// indexed table, whose updates stand where its pointers lead.
struct ComponentForm {
    bool indexed = false;
    unsigned pointers = 0;
};

void refuse_indexed(RunContext& run, const ComponentForm& form) {
    console_failure_printf(run.con,
                           "the micro code component of %s is an indexed table (%u pointers); adding or removing updates "
                           "is not supported\n",
                           run.image_name.c_str(), form.pointers);
}

// Puts one update into the component's bytes by its key. The board takes
// the first update of a key: a new one takes that one's place, and later
// ones of the key go (an indexed table keeps its pointers, so there they
// stay). It is compared with the newest of the key, whose revision it must
// pass unless --older; a key the component lacks goes after its last update.
Put put_update(RunContext& run, const Update& wanted, const ComponentForm& form, std::vector<uint8_t>& contents) {
    std::vector<size_t> same;
    size_t after_last = 0;
    for (size_t at : microcode_entry_places(contents)) {
        const uint8_t* p = contents.data() + at;
        if (le32(p) != 1) continue;
        after_last = at + MICROCODE_ENTRY_SIZE;
        const Update u = update_at(p);
        if (u.signature == wanted.signature && u.flags == wanted.flags) same.push_back(at);
    }
    if (same.empty()) {
        if (form.indexed) {
            refuse_indexed(run, form);
            return Put::refused;
        }
        contents.insert(contents.begin() + static_cast<long>(after_last), wanted.p, wanted.p + MICROCODE_ENTRY_SIZE);
        return Put::placed;
    }
    auto equal = [&](size_t at) { return std::memcmp(contents.data() + at, wanted.p, MICROCODE_ENTRY_SIZE) == 0; };
    if (equal(same[0])) {
        console_error_printf(run.con, "micro code update 0x%X/0x%X rev 0x%X is already there\n", wanted.signature,
                             wanted.flags, wanted.revision);
        return Put::there;
    }
    Update newest = update_at(contents.data() + same[0]);
    bool these_bytes = false;  // the component holds them, but not first
    for (size_t at : same) {
        const Update u = update_at(contents.data() + at);
        if (u.revision > newest.revision) newest = u;
        these_bytes |= equal(at);
    }
    const bool lower = wanted.revision < newest.revision;
    if ((lower || (wanted.revision == newest.revision && !these_bytes)) && !run.settings.older) {
        console_failure_printf(run.con,
                               "%s holds micro code update 0x%X/0x%X rev 0x%X; rev 0x%X %s; nothing written (--older "
                               "takes it)\n",
                               run.image_name.c_str(), newest.signature, newest.flags, newest.revision, wanted.revision,
                               lower ? "is older" : "has other bytes");
        return Put::refused;
    }
    // An entry that shares bytes with the table or another entry is no place
    // to write: the pointers are damaged, or lead where this cannot tell.
    if (form.indexed && !indexed_entry_apart(indexed_table(contents), same[0])) {
        console_failure_printf(run.con,
                               "the micro code component of %s is an indexed table whose update 0x%X/0x%X at 0x%zX "
                               "overlaps its pointers or another update; nothing written\n",
                               run.image_name.c_str(), wanted.signature, wanted.flags, same[0]);
        return Put::refused;
    }
    std::copy(wanted.p, wanted.p + MICROCODE_ENTRY_SIZE, contents.begin() + static_cast<long>(same[0]));
    if (!form.indexed && same.size() > 1) {
        console_error_printf(run.con, "dropping %zu later update%s of 0x%X/0x%X: the board takes the first\n",
                             same.size() - 1, same.size() == 2 ? "" : "s", wanted.signature, wanted.flags);
        for (size_t k = same.size() - 1; k > 0; --k)
            contents.erase(contents.begin() + static_cast<long>(same[k]),
                           contents.begin() + static_cast<long>(same[k] + MICROCODE_ENTRY_SIZE));
    }
    return Put::placed;
}

// The component's contents (to its original size), its stored name and its
// form; `exists` false when the chain has none. False (and said why) when it
// cannot be read.
bool editable_component(RunContext& run, std::vector<uint8_t>& contents, std::string& stored_name, bool& exists,
                        ComponentForm& form) {
    const ChainModel model = chain_model_build(run.image);
    const ModelElement* last = microcode_component_of(model);
    stored_name = "CPUCODE.BIN";
    exists = last != nullptr;
    if (!last) return true;
    std::string failure;
    if (!microcode_component_contents(run.codec, run.con, *last, contents, failure)) {
        console_failure_printf(run.con, "the micro code component of %s could not be read: %s\n",
                               run.image_name.c_str(), failure.c_str());
        return false;
    }
    stored_name = last->name;
    form.indexed = indexed_form(contents);
    if (form.indexed) form.pointers = indexed_table(contents).pointers;
    return true;
}

// Packs the new contents under the component's name and combines them in
// place of the old component, as an add of a file does. With `no_room`, a
// lack of room is left there for the caller to say.
OpResult put_component(RunContext& run, OptionContext& opt, const std::string& shown, const std::string& stored_name,
                       std::vector<uint8_t> contents, std::optional<NoRoom>* no_room = nullptr) {
    WholeFile made;
    made.outcome = WholeRead::done;
    made.size = contents.size();
    made.bytes = std::move(contents);
    AddIn addin;
    addin.name = shown;
    if (!pack(run, opt, PackSource{shown, &made}, &stored_name, addin)) return FAILED;
    OpResult loaded = load_packed(run, opt, shown, addin);
    if (loaded.outcome != Outcome::done) return loaded;
    return combine_component(run, opt, addin, no_room);
}

// The add's own words for a component that does not fit: the first update
// it puts in (and how many more), what the component grows by packed, and
// the combine's figures.
void report_no_room_for(RunContext& run, const std::vector<Update>& placed, const NoRoom& r) {
    const Update& first = placed.front();
    char more[40] = "";
    if (placed.size() > 1) std::snprintf(more, sizeof more, " and %zu more", placed.size() - 1);
    console_failure_printf(run.con,
                         "no room for micro code update 0x%X/0x%X%s (%zu bytes, %lld packed): %s has %lld bytes free "
                         "(Over %04Xh bytes); remove one with \"/cpucode remove SIG\"\n",
                         first.signature, first.flags, more, placed.size() * MICROCODE_ENTRY_SIZE,
                         static_cast<long long>(r.grows_by), run.image_name.c_str(), static_cast<long long>(r.free),
                         r.over & 0xFFFFu);
}

// Cuts the chain's last micro code component out, as a release does.
void release_component(ImageState& image) {
    unsigned last = 0;
    bool found = false;
    ChainWalk look = chain_walk_begin(image, LOOKUP_WALK);
    for (; walking(look); chain_walk_next(look))
        if (!walk_at_system_bios(look) && walk_component_id(look) == MICROCODE_ID) {
            last = look.index;
            found = true;
        }
    chain_walk_finish(look);
    if (!found) return;
    ChainWalk w = chain_walk_begin(image, LOOKUP_WALK);
    while (walking(w) && w.index != last) chain_walk_next(w);
    if (walking(w)) chain_walk_remove(w);
    chain_walk_finish(w);
}

}  // namespace

OpResult microcode_add(RunContext& run, OptionContext& opt) {
    if (!opt.operand) {
        console_failure_printf(run.con, "/cpucode add needs the file of an update\n");
        return FAILED;
    }
    const std::string& name = *opt.operand;
    bool refused = false;
    WholeFile file = read_add_in(run, name, refused);
    if (refused) return FAILED;
    if (file.outcome != WholeRead::done) {
        console_failure_printf(run.con, "%s file open error\n", name.c_str());
        return FAILED;
    }
    // An executable gives its load image, as the default executable is cut;
    // an LZH member (a component taken out of an image as stored) is unpacked.
    const std::vector<uint8_t>& b = file.bytes;
    if (starts_with(b, "MZ")) file.bytes = load_image_of(b);
    if (b.size() > 7 && b[2] == '-' && b[3] == 'l' && b[4] == 'h' && b[6] == '-') {
        MemoryUnpack unpacked = unpack_member_caught(run.codec, run.con, b.data(), b.size());
        if (unpacked.result != UnpackResult::done) {
            console_failure_printf(run.con, "%s: its LZH member could not be unpacked%s%s\n", name.c_str(),
                                   unpacked.fatal ? ": " : "", unpacked.fatal ? unpacked.fatal->c_str() : "");
            return FAILED;
        }
        file.bytes = std::move(unpacked.bytes);
    }
    std::vector<uint8_t> words;
    bool text_ok = true;
    if (text_form(run, name, file.bytes, words, text_ok)) {
        if (!text_ok) return FAILED;
        file.bytes = std::move(words);
    }
    // An update for several processors gives a copy for each.
    if (!split_extended_tables(run.con, name, file.bytes)) return FAILED;
    std::vector<Update> updates;
    if (!file_updates(run, name, file.bytes, updates)) return FAILED;
    const std::vector<Update> chosen = chosen_updates(run, name, updates);
    if (chosen.empty()) return FAILED;
    for (const Update& u : chosen)
        if (several_bits(u.flags))
            console_error_printf(run.con,
                                 "flags 0x%X name several platforms; the loader of this BIOS may match one platform bit only\n",
                                 u.flags);

    std::vector<uint8_t> contents;
    std::string stored_name;
    bool exists = false;
    ComponentForm form;
    if (!editable_component(run, contents, stored_name, exists, form)) return FAILED;
    if (!exists)
        console_error_printf(run.con, "%s has no micro code component: the add makes one\n", run.image_name.c_str());

    // The board takes the first update of a key: a newer one goes in its place.
    std::vector<Update> placed;
    for (const Update& u : chosen) {
        Put put = put_update(run, u, form, contents);
        if (put == Put::refused) return FAILED;
        if (put == Put::placed) placed.push_back(u);
    }
    std::optional<NoRoom> no_room;
    OpResult result = placed.empty() ? OpResult{}
                                     : put_component(run, opt, name, stored_name, std::move(contents), &no_room);
    if (no_room) report_no_room_for(run, placed, *no_room);
    // The slot follows the updates asked for, also those already there.
    std::vector<const uint8_t*> asked;
    for (const Update& u : chosen) asked.push_back(u.p);
    if (result.outcome == Outcome::done) boot_block_after_add(run, asked, !exists);
    return result;
}

OpResult microcode_remove(RunContext& run, OptionContext& opt) {
    KeyWanted key;
    if (!opt.operand || !read_key(*opt.operand, key)) {
        console_failure_printf(run.con, "/cpucode remove needs the update's SIG[:FLAGS] in hex\n");
        return FAILED;
    }
    std::vector<uint8_t> contents;
    std::string stored_name;
    bool exists = false;
    ComponentForm form;
    if (!editable_component(run, contents, stored_name, exists, form)) return FAILED;
    if (form.indexed) {
        refuse_indexed(run, form);
        return FAILED;
    }
    // Every update of the key goes, a damaged one too.
    std::vector<uint8_t> kept;
    unsigned removed = 0;
    for (size_t at = 0; at + MICROCODE_ENTRY_SIZE <= contents.size(); at += MICROCODE_ENTRY_SIZE) {
        const Update u = update_at(contents.data() + at);
        const bool match = le32(contents.data() + at) == 1 && u.signature == key.signature &&
                           (!key.flags || u.flags == *key.flags);
        if (match) ++removed;
        else kept.insert(kept.end(), contents.begin() + static_cast<long>(at),
                         contents.begin() + static_cast<long>(at + MICROCODE_ENTRY_SIZE));
    }
    // Bytes after the last whole entry stay where they were.
    const size_t tail = contents.size() / MICROCODE_ENTRY_SIZE * MICROCODE_ENTRY_SIZE;
    kept.insert(kept.end(), contents.begin() + static_cast<long>(tail), contents.end());
    if (removed == 0) {
        // A key held by the boot-block slot alone.
        switch (boot_block_remove_alone(run, *opt.operand, key.signature, key.flags)) {
        case SlotRemoval::erased: return {};
        case SlotRemoval::kept: return FAILED;
        case SlotRemoval::not_held: break;
        }
        console_failure_printf(run.con, "no micro code update %s in %s; nothing removed\n", opt.operand->c_str(),
                               run.image_name.c_str());
        return FAILED;
    }
    console_error_printf(run.con, "removing %u micro code update%s %s\n", removed, removed == 1 ? "" : "s",
                         opt.operand->c_str());
    // Never an empty component: the last update takes it along.
    OpResult result;
    if (kept.empty()) release_component(run.image);
    else result = put_component(run, opt, stored_name, stored_name, std::move(kept));
    if (result.outcome == Outcome::done) boot_block_after_remove(run, key.signature, key.flags);
    return result;
}

bool microcode_pick_update(Console& con, const std::vector<uint8_t>& contents, const std::string& key_text,
                           const std::string& name, std::vector<uint8_t>& out) {
    // The entries: on a 2048-byte step, or where an indexed table's pointers lead.
    std::vector<Update> entries;
    for (size_t at : microcode_entry_places(contents))
        if (le32(contents.data() + at) == 1) entries.push_back(update_at(contents.data() + at));
    const Update* best = newest_of_key(con, entries, key_text, name);
    if (!best) return false;
    out.assign(best->p, best->p + MICROCODE_ENTRY_SIZE);
    return true;
}
