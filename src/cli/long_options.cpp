// The long-option table and its parser.
#include "cli/long_options.h"

#include <algorithm>

const std::array<LongOptionSpec, LONG_OPTION_COUNT> LONG_OPTIONS{{
    {"help", LongId::help, TakesValue::no, "", "show this help and the usage text, then exit"},
    {"version", LongId::version, TakesValue::no, "", "show the version, the licence and the build, then exit"},
    {"json", LongId::json, TakesValue::no, "", "print listings and --verify as JSON on stdout"},
    {"verify", LongId::verify, TakesValue::no, "", "check every element and the checksum; change nothing"},
    {"extract-all", LongId::extract_all, TakesValue::required, "DIR", "unpack every element into DIR, with manifest.json"},
    {"force", LongId::force, TakesValue::no, "", "let extracts replace files and fill a used DIR"},
    {"output", LongId::output, TakesValue::required, "FILE", "write the edited image to FILE; only read IMAGE"},
    {"dry-run", LongId::dry_run, TakesValue::no, "", "run every option, write nothing, say what would change"},
    {"backup", LongId::backup, TakesValue::optional, "CONTROL", "keep the old image as IMAGE.bak, or IMAGE.~N~"},
    {"suffix", LongId::suffix, TakesValue::required, "SUFFIX", "back up as IMAGE+SUFFIX instead of IMAGE.bak"},
    {"slot", LongId::slot, TakesValue::required, "C", "answer the next \"Enter a choice:\" with C"},
    {"to", LongId::to, TakesValue::required, "FILE", "answer the next \"Enter an extract file Name:\""},
    {"work-dir", LongId::work_dir, TakesValue::required, "DIR", "put the work files (bios.rom, ...) in DIR"},
    {"quiet", LongId::quiet, TakesValue::no, "", "no banner, progress, \"Adding\" or \"Combine\" lines"},
    {"strict", LongId::strict, TakesValue::no, "", "all or nothing: a failed option writes nothing, status 1"},
    {"epa-form", LongId::epa_form, TakesValue::required, "FORM", "lay EPA bitmaps out as FORM: cells or planar"},
    {"fix-checksum", LongId::fix_checksum, TakesValue::no, "", "set both checksum bytes from scratch (IMAGE alone: only that)"},
    {"build", LongId::build, TakesValue::required, "DIR", "build an extracted (and edited) DIR into --output=FILE"},
}};

const std::array<LongExclusion, 17> LONG_EXCLUSIONS{{
    // --build reads a folder and writes --output's file only (named first,
    // so that its refusal names it).
    {LongId::build, LongId::extract_all},
    {LongId::build, LongId::verify},
    {LongId::build, LongId::backup},
    {LongId::build, LongId::suffix},
    {LongId::build, LongId::fix_checksum},
    {LongId::output, LongId::dry_run},
    {LongId::verify, LongId::extract_all},
    {LongId::verify, LongId::output},
    {LongId::verify, LongId::dry_run},
    {LongId::verify, LongId::backup},
    {LongId::verify, LongId::suffix},
    // --extract-all only reads the image; nothing to put elsewhere, and a
    // dry run that wrote the folder would not be one.
    {LongId::extract_all, LongId::output},
    {LongId::extract_all, LongId::dry_run},
    {LongId::extract_all, LongId::backup},
    {LongId::extract_all, LongId::suffix},
    // Both only read the image.
    {LongId::verify, LongId::fix_checksum},
    {LongId::extract_all, LongId::fix_checksum},
}};

namespace {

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
    }
}

}  // namespace

bool parse_long_options(const std::vector<std::string>& args, LongOptions& out, std::string& error, char** envp) {
    out = LongOptions{};
    if (args.empty()) return true;
    out.args.push_back(args[0]);
    // "-h" and "-V" alone are the usual spellings of help and version.
    if (args.size() == 2 && (args[1] == "-h" || args[1] == "-V")) {
        out.settings.present = true;
        (args[1] == "-h" ? out.settings.help : out.settings.version) = true;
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
        if (entry->id == LongId::slot && value->size() != 1) {
            error = "tarven: option '--slot' takes one menu character, not '" + *value + "'";
            return false;
        }
        if (entry->id == LongId::epa_form && *value != "cells" && *value != "planar") {
            error = "tarven: option '--epa-form' takes cells or planar, not '" + *value + "'";
            return false;
        }
        bool repeatable = entry->id == LongId::slot || entry->id == LongId::to;
        if (!repeatable && given(seen, entry->id) && entry->value != TakesValue::no) {
            error = "tarven: option '--" + name + "' is given twice";
            return false;
        }
        seen.push_back(entry->id);
        apply(out, entry->id, value);
    }
    for (const LongExclusion& x : LONG_EXCLUSIONS) {
        // A build's dry run is the build without the write of --output's file.
        if (x.a == LongId::output && x.b == LongId::dry_run && given(seen, LongId::build)) continue;
        if (given(seen, x.a) && given(seen, x.b)) {
            error = std::string("tarven: options '--") + name_of(x.a) + "' and '--" + name_of(x.b) +
                    "' exclude each other";
            return false;
        }
    }
    return resolve_backup(out.backup, envp, out.settings, error);
}
