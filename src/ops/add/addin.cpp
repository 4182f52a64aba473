// Preparing the file of an add option: the operand when there is one, else
// the option's default file.
#include "ops/add/addin.h"

#include "ops/add/default_files.h"
#include "ops/add/operand_file.h"

OpResult addin_prepare(RunContext& run, OptionContext& opt, AddIn& addin) {
    addin = AddIn{};
    if (opt.operand) return prepare_operand(run, opt, *opt.operand, addin);
    return prepare_default(run, opt, addin);
}
