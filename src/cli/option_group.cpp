// The words of an option group, read off the command line for the operations.
#include "cli/option_group.h"

#include "image/identifiers.h"
#include "image/option_table.h"

bool is_keyword(const std::string& text) {
    return equals_ignoring_case(text, "release") || equals_ignoring_case(text, "extract");
}

const std::string* argument_after(const std::vector<std::string>& args, size_t at) {
    return at + 1 < args.size() ? &args[at + 1] : nullptr;
}

bool stands_alone(const std::vector<std::string>& args, size_t at) {
    const std::string* next = argument_after(args, at);
    return !next || lookup_option(*next) != 0;
}

// The caller sets option_index and option_code first and passes a fresh context, since words that
// are absent leave their fields untouched. For "/isa x.rom W", operand becomes x.rom and
// isa_argument becomes W.
void read_group_words(const std::vector<std::string>& args, OptionContext& opt) {
    const size_t at = opt.option_index;
    opt.option_alone = stands_alone(args, at);
    if (opt.option_alone) return;
    const std::string& next = args[at + 1];
    // The keyword is tested before the operand, so a file named "release" can't be given by that
    // bare name, and a keyword group never gets an isa_argument.
    if (is_keyword(next)) {
        opt.keyword = next;
        return;
    }
    opt.operand = next;
    if (opt.option_code == OPT_ISA) {
        // Stored unchecked: the word may be the next option. isa_address_taken decides whether it
        // belongs to this group.
        if (const std::string* after = argument_after(args, at + 1)) opt.isa_argument = *after;
    }
}

bool image_name_alone(const std::vector<std::string>& args) {
    return args.size() == 2 && lookup_option(args[1]) == 0 && !equals_ignoring_case(args[1], "/err");
}

bool isa_address_taken(const OptionContext& opt) {
    uint16_t value = 0;
    return opt.option_code == OPT_ISA && opt.isa_argument && read_isa_address(*opt.isa_argument, value) && value != 0;
}
