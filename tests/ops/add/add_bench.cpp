// The add bench's reading of an option group.
#include "add_bench.h"

// Skips the address word of an OPT_OTHER group, then takes the next word as operand unless it is
// absent or is itself an option.
void add_group_words(const std::vector<std::string>& group, OptionContext& opt) {
    size_t at = opt.option_code == OPT_OTHER ? 1 : 0;
    const std::string* operand = word(group, at + 1);
    opt.option_alone = !operand || lookup_option(*operand) != 0;
    if (opt.option_alone) return;
    opt.operand = *operand;
    if (opt.option_code == OPT_ISA)
        if (const std::string* isa = word(group, at + 2)) opt.isa_argument = *isa;
}
