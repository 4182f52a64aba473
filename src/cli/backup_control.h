// --backup[=CONTROL] and --suffix=SUFFIX as the GNU tools read them, with the
// VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX variables, and the name a backup gets.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ops/run_settings.h"

enum class BackupControl { none, numbered, existing, simple };

struct BackupControlWord {
    const char* text;
    BackupControl control;
};
// The control words and their synonyms; unique abbreviations count too.
extern const std::array<BackupControlWord, 8> BACKUP_CONTROL_WORDS;

// The backup options as the command line gave them.
struct BackupRequest {
    bool asked = false;                  // --backup, with or without a control word
    std::optional<std::string> control;  // --backup=CONTROL
    std::optional<std::string> suffix;   // --suffix=SUFFIX (asks for a backup too)
};

// Sets settings.backup (the simple suffix; unset for no backup) and
// settings.backup_naming from the request and the environment (envp may be
// null). False with `error` set ("tarven: ...") for a word that is no control.
bool resolve_backup(const BackupRequest& request, char** envp, RunSettings& settings, std::string& error);
