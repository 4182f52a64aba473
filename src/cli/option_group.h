// One option group on the command line: the option, "/other"'s address, the
// operand unless the option stands alone, and the address "/isa" may take
// after its file. The operations get these words in OptionContext.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ops/operation.h"

// "release" or "extract", in any case.
bool is_keyword(const std::string& text);

// The argument after args[at]; nullptr when that is the last.
const std::string* argument_after(const std::vector<std::string>& args, size_t at);

// Whether no operand follows args[at]: it is the last argument, or an option comes next.
bool stands_alone(const std::vector<std::string>& args, size_t at);

// The words after the option at opt.option_index ("/other": at its address):
// option_alone, then the keyword or the operand, and "/isa"'s argument after
// its file.
void read_group_words(const std::vector<std::string>& args, OptionContext& opt);

// The image name alone, no option after it ("/err" counts as an option here).
bool image_name_alone(const std::vector<std::string>& args);

// Whether "/isa"'s group takes the word after its file: an address that is
// not 0. Decided by the words alone, so that the next group starts in the
// same place whether or not the add got as far as reading the address.
bool isa_address_taken(const OptionContext& opt);
