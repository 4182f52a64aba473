// Hands the --slot and --to answers to the release and extract option groups
// they stand before on the command line.
#pragma once

#include <string>
#include <vector>

#include "ops/operation.h"
#include "ops/run_settings.h"

// Which answers a group has already taken; one flag per RunSettings::answers entry.
struct AnswerClaims {
    std::vector<bool> taken;
};

// Gives the release or extract group whose keyword stands at argument
// `keyword_at` the first answer of each kind that stood before that keyword
// and no earlier group took. A group takes them whether or not it asks: an
// answer meant for it must not drift on to a later option.
void claim_answers(const RunSettings& settings, AnswerClaims& claims, size_t keyword_at, OptionContext& opt);

// An answer that no release or extract group would take (none after it, or
// one more than the groups after it take): the refusal to print
// ("tarven: ..."), or "" when every answer is taken.
std::string stray_answer(const RunSettings& settings, const std::vector<std::string>& args);
