// The JSON change summary over the JSON writer of the readers.
#include "cli/json_summary.h"

#include "cli/option_group.h"

#include "common/json_writer.h"
#include "image/option_table.h"

namespace {

// Turns the byte counts and option records of a finished run into one JSON document, and tells
// whether the run was an edit at all. The writer gathers text in order, so each key must be
// followed at once by its value, and each begin by its end. An absent operand or message becomes
// null, not an empty string.
const char* outcome_name(Outcome outcome) {
    switch (outcome) {
    case Outcome::done: return "done";
    case Outcome::option_failed: return "failed";
    case Outcome::run_ended: return "ended";
    }
    return "";
}

}  // namespace

std::string json_change_summary(const std::string& image_name, const ChangeSummary& changes,
                                const std::vector<OptionRecord>& options) {
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "image", image_name);
    json_bool_member(w, "changed", changes.bytes != 0);
    json_int_member(w, "ranges", static_cast<int64_t>(changes.ranges));
    json_int_member(w, "bytes", static_cast<int64_t>(changes.bytes));
    json_key(w, "options");
    json_begin_array(w);
    for (const OptionRecord& r : options) {
        json_begin_object(w);
        json_text_member(w, "option", r.option);
        json_key(w, "operand");
        if (r.operand) json_bytes(w, *r.operand);
        else json_null(w);
        json_text_member(w, "outcome", outcome_name(r.outcome));
        // Works on a copy: "a\nb\n" becomes "a\nb", keeping inner breaks, and a message of breaks
        // alone ends up as null.
        std::string message = r.message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        json_key(w, "message");
        if (message.empty()) json_null(w);
        else json_bytes(w, message);
        json_end_object(w);
    }
    json_end_array(w);
    json_end_object(w);
    return w.text + "\n";
}

bool records_edit(const std::vector<OptionRecord>& options) {
    for (const OptionRecord& r : options) {
        const int code = lookup_option(r.option);
        // "/cpucode list" only reads, as "/d" does: its document is the run's.
        if (code == OPT_CPUCODE && r.operand && equals_ignoring_case(*r.operand, "list")) continue;
        if (code != OPT_D || r.operand) return true;
    }
    return false;
}
