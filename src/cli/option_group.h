// The option groups of the command line, read once: each option, "/other"'s
// address, the operand unless the option stands alone, and the address "/isa"
// may take after its file. The usage check, the image's access mode, the
// driver and the JSON summary all read this one list; the operations get a
// group's words in OptionContext.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ops/operation.h"

struct OptionGroup {
    size_t first = 0;  // argument position of the option
    int code = 0;      // its OptionCode; 0: a word that is no option, where the run ends
    size_t at = 0;     // where its words follow: the option, or "/other"'s address
    bool alone = false;  // no operand follows args[at]: the last argument, or an option next
    std::optional<std::string> operand;       // the add-in file (the key after "remove"); none when alone or another keyword follows
    std::optional<std::string> keyword;       // "release" or "extract" as typed; "list", "add" or "remove" after "/cpucode"
    std::optional<std::string> isa_argument;  // "/isa": the argument after its file, whatever it is
    bool isa_address = false;  // that argument is an address that is not 0, and so part of the group
    size_t end = 0;            // where the next group begins
};

// The groups from args[first_option] on, up to the end or to the first word
// that is no option (the last group then, with code 0).
std::vector<OptionGroup> option_groups(const std::vector<std::string>& args, size_t first_option);

// Whether the group only reads the image: "/d" alone, or an extract.
bool group_only_reads(const OptionGroup& group);

// "release" or "extract", in any case.
bool is_keyword(const std::string& text);

// "list", "add" or "remove" after "/cpucode", in any case (a file of that name is "./list").
bool is_microcode_keyword(const std::string& text);

// The image name alone, no option after it ("/err" counts as an option here).
bool image_name_alone(const std::vector<std::string>& args);
// Image names and nothing else: no option, "/err" or keyword after args[0],
// and after the first no word of an option's form (a slash, then no other).
bool image_names_alone(const std::vector<std::string>& args);

// The group's words as the operation gets them.
void group_words(const OptionGroup& group, OptionContext& opt);
