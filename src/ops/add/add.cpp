// The add path: prepare the option's file, then combine it into the chain.
#include "ops/add/add.h"

#include "ops/add/addin.h"
#include "ops/add/combine.h"

OpResult add_component(RunContext& run, OptionContext& opt) {
    AddIn addin;
    OpResult prepared = addin_prepare(run, opt, addin);
    if (prepared.outcome != Outcome::done) return prepared;
    return combine_component(run, opt, addin);
}
