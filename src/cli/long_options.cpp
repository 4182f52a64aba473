// The long-option table and its parser.
#include "cli/long_options.h"

#include <algorithm>

#include "cli/image_at.h"

namespace {

// Splits the command line into long options, stored as settings, and the remaining words, kept in
// their order for the option groups. Each long option is looked up by its exact name, its value is
// checked against its table row, and only then is it applied. Exclusions and the backup settings
// wait until all words are read, because they depend on combinations that may come in any order.
// The first error stops the parse with a message and false, leaving the output partly filled.
const LongOptionSpec* find_long(const std::string& name) {
    for (const LongOptionSpec& entry : LONG_OPTIONS)
        if (name == entry.name) return &entry;
    return nullptr;
}

bool given(const std::vector<LongId>& seen, LongId id) { return std::find(seen.begin(), seen.end(), id) != seen.end(); }

const char* name_of(LongId id) {
    for (const LongOptionSpec& entry : LONG_OPTIONS)
        if (entry.id == id) return entry.name;
    return "";
}

void apply(LongOptions& parsed, LongId id, const std::optional<std::string>& value) {
    RunSettings& out = parsed.settings;
    switch (id) {
        case LongId::help: out.help = true; break;
        case LongId::version: out.version = true; break;
        case LongId::json: out.json = true; break;
        case LongId::verify: out.verify = true; break;
        case LongId::extract_all: out.extract_all = *value; break;
        case LongId::force: out.force = true; break;
        case LongId::output: out.output = *value; break;
        case LongId::dry_run: out.dry_run = true; break;
        case LongId::backup:
            parsed.backup.asked = true;
            parsed.backup.control = value;
            break;
        case LongId::suffix: parsed.backup.suffix = *value; break;
        case LongId::slot: out.answers.push_back({PromptAnswer::Kind::slot, *value, parsed.args.size()}); break;
        case LongId::to: out.answers.push_back({PromptAnswer::Kind::to, *value, parsed.args.size()}); break;
        case LongId::work_dir: out.work_dir = *value; break;
        case LongId::quiet: out.quiet = true; break;
        case LongId::strict: out.strict = true; break;
        case LongId::epa_form: out.epa_form = *value == "cells" ? EpaFormChoice::cells : EpaFormChoice::planar; break;
        case LongId::fix_checksum: out.fix_checksum = true; break;
        case LongId::build: out.build = *value; break;
        case LongId::overwrite_unused: out.overwrite_unused = true; break;
        case LongId::scan: out.scan = true; break;
        case LongId::at: out.at = *value; break;
        case LongId::into: out.into = *value; break;
        case LongId::update: out.microcode_update = *value; break;
        case LongId::all_updates: out.all_updates = true; break;
        case LongId::older: out.older = true; break;
        case LongId::boot_block:
            out.boot_block = *value == "auto"   ? BootBlockMode::automatic
                             : *value == "keep" ? BootBlockMode::keep
                             : *value == "write" ? BootBlockMode::write
                                                 : BootBlockMode::erase;
            break;
    }
}

bool among_choices(const LongOptionSpec& entry, const std::string& value) {
    for (const char* choice : entry.choices)
        if (choice && value == choice) return true;
    return false;
}

// "a or b", "a, b, c or d".
std::string choices_text(const LongOptionSpec& entry) {
    size_t n = 0;
    while (n < entry.choices.size() && entry.choices[n]) ++n;
    std::string text;
    for (size_t i = 0; i < n; ++i) text += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(entry.choices[i]);
    return text;
}

// Rows by exclusion rank, then each row's exclusions in order: the first
// pair given is the one refused.
bool exclusions_kept(const std::vector<LongId>& seen, std::string& error) {
    // Ranks must run from 1 without a gap: the first rank that no row has ends the search, so with
    // ranks 1, 2 and 4 the last would go unchecked. A row of rank 0 is never looked at as the
    // first of a pair.
    for (int rank = 1;; ++rank) {
        bool any = false;
        for (const LongOptionSpec& entry : LONG_OPTIONS) {
            if (entry.exclusion_rank != rank) continue;
            any = true;
            if (!given(seen, entry.id)) continue;
            for (const LongExclusion& x : entry.excludes) {
                if (!x.other || !given(seen, *x.other)) continue;
                // A third option can lift the exclusion when it is given too.
                if (x.waived_by && given(seen, *x.waived_by)) continue;
                error = std::string("tarven: options '--") + entry.name + "' and '--" + name_of(*x.other) +
                        "' exclude each other";
                return false;
            }
        }
        if (!any) return true;
    }
}

}  // namespace

bool parse_long_options(const std::vector<std::string>& args, LongOptions& out, std::string& error, char** envp) {
    out = LongOptions{};
    if (args.empty()) return true;
    out.args.push_back(args[0]);
    // "-h" and "-V" alone are the usual spellings of help and version.
    if (args.size() == 2)
        for (const LongOptionSpec& entry : LONG_OPTIONS)
            if (*entry.short_spelling && args[1] == entry.short_spelling) {
                out.settings.present = true;
                apply(out, entry.id, std::nullopt);
                return true;
            }
    std::vector<LongId> seen;
    bool literal = false;
    for (size_t k = 1; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (literal || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            out.args.push_back(arg);
            continue;
        }
        out.settings.present = true;
        if (arg == "--") {
            literal = true;
            continue;
        }
        size_t eq = arg.find('=');
        std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const LongOptionSpec* entry = find_long(name);
        if (!entry) {
            error = "tarven: unknown option '" + arg + "' (see tarven --help)";
            return false;
        }
        std::optional<std::string> value;
        if (eq != std::string::npos) {
            if (entry->value == TakesValue::no) {
                error = "tarven: option '--" + name + "' takes no value";
                return false;
            }
            value = arg.substr(eq + 1);
        } else if (entry->value == TakesValue::required) {
            if (k + 1 >= args.size()) {
                error = "tarven: option '--" + name + "' needs a value";
                return false;
            }
            value = args[++k];
        }
        if (value && value->empty() && entry->value != TakesValue::no) {
            error = "tarven: option '--" + name + "' needs a non-empty value";
            return false;
        }
        if (entry->one_character && value->size() != 1) {
            error = "tarven: option '--" + name + "' takes one menu character, not '" + *value + "'";
            return false;
        }
        if (entry->choices[0] && !among_choices(*entry, *value)) {
            error = "tarven: option '--" + name + "' takes " + choices_text(*entry) + ", not '" + *value + "'";
            return false;
        }
        if (entry->id == LongId::at && !at_value_valid(*value)) {
            error = "tarven: option '--at' takes an offset (0x40000 or 262144) or auto, not '" + *value + "'";
            return false;
        }
        if (!entry->may_repeat && given(seen, entry->id) && entry->value != TakesValue::no) {
            error = "tarven: option '--" + name + "' is given twice";
            return false;
        }
        seen.push_back(entry->id);
        apply(out, entry->id, value);
    }
    if (!exclusions_kept(seen, error)) return false;
    return resolve_backup(out.backup, envp, out.settings, error);
}
