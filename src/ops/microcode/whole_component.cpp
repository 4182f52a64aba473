// The whole micro code component through the add path, compared by key with
// the component it replaces.
#include "ops/microcode/whole_component.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "image/unpack_memory.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/addin.h"
#include "ops/add/combine.h"
#include "ops/microcode/component_contents.h"
#include "ops/microcode/update_list.h"

namespace {

// An update's key: the board takes the first update whose signature (and
// flags) match its processor.
struct Key {
    uint32_t signature = 0, flags = 0;
    bool operator==(const Key& o) const { return signature == o.signature && flags == o.flags; }
};

// The keys shown before the rest are counted: enough to recognise the image's
// updates, short enough for one line.
constexpr size_t KEYS_SHOWN = 4;

struct Valid {
    unsigned count = 0;
    std::vector<Key> keys;  // in their order, each once
};

Valid valid_updates(const UpdateList& list) {
    Valid v;
    for (const UpdateRow& r : list.rows) {
        if (r.source != UpdateSource::component || !update_valid(r)) continue;
        ++v.count;
        const Key k{r.processor_signature, r.processor_flags};
        if (std::find(v.keys.begin(), v.keys.end(), k) == v.keys.end()) v.keys.push_back(k);
    }
    return v;
}

// The contents the new component would hold: the prepared member unpacked.
// False when its method is not one the unpacker knows (the combine's own
// rules decide about such a member) or it does not unpack.
bool new_contents(RunContext& run, const AddIn& addin, std::vector<uint8_t>& out) {
    const std::vector<uint8_t>& c = addin.component;
    if (c.size() < HDR_FIXED_BYTES || c.size() != addin.stored_size || !method_known(method_of(c.data()))) return false;
    MemoryUnpack unpacked = unpack_member_caught(run.codec, run.con, c.data(), c.size());
    if (unpacked.result != UnpackResult::done) return false;
    out = std::move(unpacked.bytes);
    return true;
}

std::string key_text(const Key& k) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%X/0x%X", k.signature, k.flags);
    return text;
}

// What the replacement loses, one line each ("" when nothing): the keys of
// the old component's valid updates that the new one lacks, or a new one with
// no valid update at all. A damaged old update is no loss: the board skips it.
std::vector<std::string> replacement_warnings(RunContext& run, const AddIn& addin) {
    std::vector<uint8_t> contents;
    if (!new_contents(run, addin, contents)) return {};
    const Valid now = valid_updates(microcode_contents_updates(contents));
    UpdateList old_list;
    const ChainModel model = chain_model_build(run.image);
    // An old member the unpacker does not know is not read: its message would be new.
    const ModelElement* replaced = microcode_component_of(model);
    if (replaced && method_known(replaced->method)) microcode_component_updates(run, model, old_list);
    const Valid old = valid_updates(old_list);

    const char* head = "replacing the micro code component: ";
    if (now.count == 0) {
        std::string line = head + addin.name +
                           " holds no valid micro code update (header version 1, 32-bit words that sum to 0, a "
                           "size that fits)";
        if (old.count != 0)
            line += "; the " + std::to_string(old.count) + " update" + (old.count == 1 ? "" : "s") + " of the old one go";
        return {line};
    }
    std::vector<Key> dropped;
    for (const Key& k : old.keys)
        if (std::find(now.keys.begin(), now.keys.end(), k) == now.keys.end()) dropped.push_back(k);
    if (dropped.empty()) return {};
    std::string keys;
    for (size_t i = 0; i < dropped.size() && i < KEYS_SHOWN; ++i) keys += (i ? ", " : "") + key_text(dropped[i]);
    if (dropped.size() > KEYS_SHOWN) keys += " and " + std::to_string(dropped.size() - KEYS_SHOWN) + " more";
    return {head + std::to_string(old.count) + " update" + (old.count == 1 ? "" : "s") + " become " +
            std::to_string(now.count) + " (" + keys + " dropped); to add one update use \"/cpucode add " + addin.name +
            "\""};
}

}  // namespace

OpResult microcode_replace_whole(RunContext& run, OptionContext& opt) {
    AddIn addin;
    OpResult prepared = addin_prepare(run, opt, addin);
    if (prepared.outcome != Outcome::done) return prepared;
    // Read before the combine replaces the old component.
    const std::vector<std::string> warnings = replacement_warnings(run, addin);
    if (run.settings.strict && !warnings.empty()) {
        for (const std::string& w : warnings) console_error_failure(run.con, w + "\n");
        return {Outcome::option_failed, true};
    }
    OpResult combined = combine_component(run, opt, addin);
    // A combine that fails (no room) loses nothing: no warning then.
    if (combined.outcome == Outcome::done)
        for (const std::string& w : warnings) console_error_printf(run.con, "%s\n", w.c_str());
    return combined;
}
