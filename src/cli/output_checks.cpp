// Refusals of the places a run's output and backup would go.
#include "cli/output_checks.h"

#include "platform/files.h"
#include "platform/write_target.h"

namespace {

const char* const LINK_HINT = " (--force replaces the link)";

// Why the target can't be written, with the hint where --force would help.
std::string target_refusal(const WriteTarget& target) {
    std::string refusal = write_target_refusal(target);
    if (target.kind == TargetKind::foreign_link) refusal += LINK_HINT;
    return refusal;
}

}  // namespace

std::string output_refusal(const RunSettings& settings) {
    if (!settings.output || *settings.output == STANDARD_OUTPUT_NAME) return "";
    std::string refusal = target_refusal(write_target(*settings.output, settings.force));
    return refusal.empty() ? "" : "tarven: --output=" + *settings.output + ": " + refusal;
}

std::string output_collision(const RunSettings& settings, const std::vector<std::string>& args,
                             const std::string& image_name) {
    if (!settings.output || *settings.output == STANDARD_OUTPUT_NAME) return "";
    // Places are compared instead of the texts of the names, and this one is worked out once for
    // the whole loop.
    const FilePlace place = file_place(*settings.output);
    // This must come before the loop: the image name can itself be one of args, and the loop would
    // then refuse an edit in place.
    if (file_place_same(place, file_place(image_name))) return "";  // in place
    // Starts at 1 to pass over the program path. Options and keywords are compared as if they were
    // file names too.
    for (size_t k = 1; k < args.size(); ++k)
        if (file_place_same(place, file_place(args[k])))
            return "tarven: --output=" + *settings.output + " would replace " + args[k] + ", a file of this run";
    return "";
}

std::string backup_refusal(const RunSettings& settings, const std::vector<std::string>& args,
                           const std::string& image_name) {
    if (!settings.backup) return "";
    const std::string& backup = settings.backup_file;
    const FilePlace place = file_place(backup);
    auto is = [&](const std::string& name) { return file_place_same(place, file_place(name)); };
    const std::string head = "tarven: the backup " + backup;
    if (is(image_name)) return head + " would replace the image of this run";
    if (settings.output && *settings.output != STANDARD_OUTPUT_NAME && is(*settings.output))
        return head + " would replace the output of this run";
    for (const PromptAnswer& a : settings.answers)
        if (a.kind == PromptAnswer::Kind::to && is(a.value)) return head + " would replace an extract target of this run";
    for (size_t k = 1; k < args.size(); ++k)
        if (is(args[k])) return head + " would replace " + args[k] + ", a file of this run";
    // What else stands there fails the commit as it comes.
    WriteTarget target = write_target(backup, settings.force);
    if (target.kind == TargetKind::foreign_link || target.kind == TargetKind::refused)
        return head + ": " + target_refusal(target);
    return "";
}
