// The command line's option groups, read once for every part of the run.
#include "cli/option_group.h"

#include "image/identifiers.h"
#include "image/option_table.h"

namespace {

const std::string* argument_after(const std::vector<std::string>& args, size_t at) {
    return at + 1 < args.size() ? &args[at + 1] : nullptr;
}

// The group of the option at args[k]. Whether "/isa" takes the word after
// its file is decided by the words alone, so that the next group starts in
// the same place whether or not the add gets as far as reading the address.
OptionGroup group_at(const std::vector<std::string>& args, size_t k) {
    OptionGroup g;
    g.first = k;
    g.code = lookup_option(args[k]);
    g.at = k;
    g.end = k + 1;
    if (g.code == 0) return g;
    if (g.code == OPT_OTHER && k + 1 < args.size()) g.at = k + 1;  // past its address
    const std::string* next = argument_after(args, g.at);
    g.alone = !next || lookup_option(*next) != 0;
    g.end = g.at + (g.alone ? 1 : 2);
    if (g.alone) return g;
    if (is_keyword(*next) || (g.code == OPT_CPUCODE && is_microcode_keyword(*next))) {
        g.keyword = *next;
        // "add" takes the file after it, "remove" the key.
        const std::string* file = argument_after(args, g.at + 1);
        const bool takes_word = equals_ignoring_case(*next, "add") || equals_ignoring_case(*next, "remove");
        if (takes_word && file && lookup_option(*file) == 0) {
            g.operand = *file;
            ++g.end;
        }
        return g;
    }
    g.operand = *next;
    if (g.code == OPT_ISA) {
        if (const std::string* after = argument_after(args, g.at + 1)) g.isa_argument = *after;
        uint16_t value = 0;
        g.isa_address = g.isa_argument && read_isa_address(*g.isa_argument, value) && value != 0;
        if (g.isa_address) ++g.end;
    }
    return g;
}

}  // namespace

std::vector<OptionGroup> option_groups(const std::vector<std::string>& args, size_t first_option) {
    std::vector<OptionGroup> groups;
    for (size_t k = first_option; k < args.size();) {
        groups.push_back(group_at(args, k));
        if (groups.back().code == 0) break;
        k = groups.back().end;
    }
    return groups;
}

bool group_only_reads(const OptionGroup& group) {
    if (group.code == 0) return false;  // the run ends there, and its end fixes the checksum
    if (group.keyword) return equals_ignoring_case(*group.keyword, "extract") || equals_ignoring_case(*group.keyword, "list");
    return group.code == OPT_D && group.alone;
}

bool is_keyword(const std::string& text) {
    return equals_ignoring_case(text, "release") || equals_ignoring_case(text, "extract");
}

bool is_microcode_keyword(const std::string& text) {
    return equals_ignoring_case(text, "list") || equals_ignoring_case(text, "add") ||
           equals_ignoring_case(text, "remove");
}

bool image_name_alone(const std::vector<std::string>& args) {
    return args.size() == 2 && lookup_option(args[1]) == 0 && !equals_ignoring_case(args[1], "/err");
}

bool image_names_alone(const std::vector<std::string>& args) {
    for (size_t k = 1; k < args.size(); ++k) {
        const std::string& a = args[k];
        // "/foo" has an option's form, which the usage check names; a path
        // ("/tmp/a.bin") has a second slash.
        const bool option_form = !a.empty() && a[0] == '/' && a.find('/', 1) == std::string::npos;
        if (k > 1 && option_form) return false;
        if (lookup_option(a) != 0 || equals_ignoring_case(a, "/err") || is_keyword(a)) return false;
    }
    return args.size() >= 2;
}

void group_words(const OptionGroup& group, OptionContext& opt) {
    opt.option_index = group.at;
    opt.option_alone = group.alone;
    opt.operand = group.operand;
    opt.keyword = group.keyword;
    opt.isa_argument = group.isa_argument;
}
