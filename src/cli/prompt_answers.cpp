// The --slot / --to answers, bound to option groups by their place on the command line.
#include "cli/prompt_answers.h"

#include "cli/option_group.h"
#include "image/option_table.h"

namespace {

const char* kind_name(PromptAnswer::Kind kind) { return kind == PromptAnswer::Kind::slot ? "--slot" : "--to"; }

}  // namespace

// Call this once per keyword, in command line order, with the same claims. With keywords at 3 and
// 5 and two --slot answers whose `before` is 2, the first goes to 3; the second is passed over
// there and goes to 5.
void claim_answers(const RunSettings& settings, AnswerClaims& claims, size_t keyword_at, OptionContext& opt) {
    // Growing keeps the flags already set, so an empty AnswerClaims is a valid start.
    claims.taken.resize(settings.answers.size(), false);
    bool have_slot = false, have_to = false;
    for (size_t i = 0; i < settings.answers.size(); ++i) {
        const PromptAnswer& a = settings.answers[i];
        // Equality counts as before the keyword: `before` is an index into the arguments left once
        // the long options are gone.
        if (claims.taken[i] || a.before > keyword_at) continue;
        bool slot = a.kind == PromptAnswer::Kind::slot;
        // Goes on instead of stopping, because an answer of the other kind may still follow.
        if (slot ? have_slot : have_to) continue;
        claims.taken[i] = true;
        if (slot) {
            opt.slot_answer = a.value.empty() ? '\0' : a.value[0];
            have_slot = true;
        } else {
            opt.to_answer = a.value;
            have_to = true;
        }
    }
}

std::string stray_answer(const RunSettings& settings, const std::vector<std::string>& args) {
    // Bind the answers as the run will, keyword by keyword: whatever no group
    // takes would be silently dropped.
    AnswerClaims claims;
    for (size_t k = 0; k < args.size(); ++k) {
        if (!is_keyword(args[k])) continue;
        // The context is thrown away; only the flags left in claims matter here.
        OptionContext group;
        claim_answers(settings, claims, k, group);
    }
    // Without a keyword claim_answers never ran and the flags are still empty, so they are sized
    // before being indexed.
    claims.taken.resize(settings.answers.size(), false);
    for (size_t i = 0; i < settings.answers.size(); ++i) {
        if (claims.taken[i]) continue;
        const PromptAnswer& a = settings.answers[i];
        bool keyword_after = false;
        // Searches from the same bound that claim_answers uses. Two --slot answers before a lone
        // release leave the second untaken with a keyword after it, which gives the "too many"
        // message.
        for (size_t k = a.before; k < args.size() && !keyword_after; ++k) keyword_after = is_keyword(args[k]);
        std::string head = std::string("tarven: ") + kind_name(a.kind) + "=" + a.value;
        if (!keyword_after) return head + " has no release or extract option after it to answer";
        return head + " is one answer too many: each release or extract option takes one " + kind_name(a.kind);
    }
    return "";
}
