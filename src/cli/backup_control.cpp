// Backup controls and their environment defaults.
#include "cli/backup_control.h"

#include "cli/environment.h"

// Turns the backup options and two environment variables into the suffix and naming in the run's
// settings. resolve_backup takes the control word from the command line before the environment,
// has match_control look it up in this table, then picks the suffix by the same precedence. The
// settings get a backup only at the very end, so a refusal on the way leaves it unset.
const std::array<BackupControlWord, 8> BACKUP_CONTROL_WORDS{{
    {"none", BackupControl::none},
    {"off", BackupControl::none},
    {"numbered", BackupControl::numbered},
    {"t", BackupControl::numbered},
    {"existing", BackupControl::existing},
    {"nil", BackupControl::existing},
    {"simple", BackupControl::simple},
    {"never", BackupControl::simple},
}};

namespace {

const char* const CONTROL_LIST = "(none, numbered, existing, simple)";

enum class WordMatch { found, ambiguous, unknown };

// An exact word, or an abbreviation that all its matches agree on ("nu" is
// numbered; "n" could be none, numbered or never).
WordMatch match_control(const std::string& text, BackupControl& control) {
    // A full word wins at once, in a pass of its own, so it would stay unambiguous even if it also
    // began a longer word.
    for (const BackupControlWord& w : BACKUP_CONTROL_WORDS)
        if (text == w.text) {
            control = w.control;
            return WordMatch::found;
        }
    bool seen = false;
    for (const BackupControlWord& w : BACKUP_CONTROL_WORDS) {
        // Empty text would be a prefix of every word, so it is skipped and ends as unknown.
        if (text.empty() || std::string(w.text).compare(0, text.size(), text) != 0) continue;
        // Matches conflict only when their controls differ: "n" takes none first, then meets
        // numbered and is ambiguous, while "ne" meets only never and gives simple.
        if (seen && w.control != control) return WordMatch::ambiguous;
        control = w.control;
        seen = true;
    }
    return seen ? WordMatch::found : WordMatch::unknown;
}

// The suffix must keep the backup beside the file.
bool suffix_usable(const std::string& suffix, const std::string& source, std::string& error) {
    if (suffix.find('/') == std::string::npos) return true;
    error = "tarven: " + source + "=" + suffix + ": a backup suffix can't hold a '/'";
    return false;
}

}  // namespace

bool resolve_backup(const BackupRequest& request, char** envp, RunSettings& settings, std::string& error) {
    settings.backup.reset();
    // The environment variables only shape a backup that the command line asked for; they never
    // turn one on.
    if (!request.asked && !request.suffix) return true;
    BackupControl control = BackupControl::existing;
    const char* from_env = env_value(envp, "VERSION_CONTROL");
    // An empty VERSION_CONTROL counts as unset, while a control word from the command line is
    // looked up even when empty.
    if (request.control || (from_env && *from_env)) {
        const std::string word = request.control ? *request.control : std::string(from_env);
        const std::string source = request.control ? "--backup=" + word : "VERSION_CONTROL=" + word;
        WordMatch match = match_control(word, control);
        if (match == WordMatch::ambiguous) {
            error = "tarven: " + source + ": ambiguous backup control " + CONTROL_LIST;
            return false;
        }
        if (match == WordMatch::unknown) {
            error = "tarven: " + source + ": not a backup control " + CONTROL_LIST;
            // The optional word of --backup is easily taken for the suffix, so the message names
            // the option that sets it.
            if (request.control) error += "; for a suffix use --suffix=" + word;
            return false;
        }
    }
    std::string suffix = ".bak";
    const char* env_suffix = env_value(envp, "SIMPLE_BACKUP_SUFFIX");
    if (request.suffix) {
        if (!suffix_usable(*request.suffix, "--suffix", error)) return false;
        suffix = *request.suffix;
    } else if (env_suffix && *env_suffix) {
        if (!suffix_usable(env_suffix, "SIMPLE_BACKUP_SUFFIX", error)) return false;
        suffix = env_suffix;
    }
    // This comes after the suffix checks, so a suffix with a '/' is refused even when the control
    // is none.
    if (control == BackupControl::none) return true;
    settings.backup = suffix;
    settings.backup_naming = control == BackupControl::numbered   ? BackupNaming::numbered
                             : control == BackupControl::existing ? BackupNaming::existing
                                                                  : BackupNaming::simple;
    return true;
}

