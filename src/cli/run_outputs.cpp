// The names the long options give a run's outputs.
#include "cli/run_outputs.h"

#include "platform/backup_names.h"
#include "platform/write_target.h"

bool is_standard_output(const std::string& name) { return name == STANDARD_OUTPUT_NAME || names_standard_output(name); }

bool writes_standard_output(const RunSettings& settings) {
    if (settings.output && is_standard_output(*settings.output)) return true;
    for (const PromptAnswer& a : settings.answers)
        if (a.kind == PromptAnswer::Kind::to && is_standard_output(a.value)) return true;
    return false;
}

std::string backup_name(const RunSettings& settings, const std::string& file) {
    if (settings.backup_naming != BackupNaming::simple) {
        unsigned long highest = highest_numbered_backup(file);
        if (settings.backup_naming == BackupNaming::numbered || highest > 0)
            return file + ".~" + std::to_string(highest + 1) + "~";
    }
    return file + settings.backup.value_or(".bak");
}
