// Walks the option groups the way the driver will, without the image.
#include "cli/usage_check.h"

#include "cli/command_line.h"
#include "cli/option_group.h"
#include "image/identifiers.h"
#include "image/option_table.h"

namespace {

std::string refusal(const std::string& what) { return "tarven: " + what + " (see tarven --help)"; }

std::string not_an_option(const std::string& arg) { return refusal("'" + arg + "' is not an option"); }

int option_at(const std::vector<std::string>& args, size_t k) { return k < args.size() ? lookup_option(args[k]) : 0; }

// Why parse_command_line refused the line, in the terms of its rules.
std::string refused_line(const std::vector<std::string>& args) {
    size_t p = args.size() > 1 && equals_ignoring_case(args[1], "/err") ? 2 : 1;
    int at_p = option_at(args, p);
    // The environment form takes the options from argument p; the explicit
    // form reads the InputFile there and the options after it.
    if (p >= args.size()) return refusal("no image name and no option");
    size_t first = at_p != 0 ? p : p + 1;
    if (first >= args.size()) return refusal("no option after " + args[p]);
    int code = option_at(args, first);
    if (code == 0) return not_an_option(args[first]);
    if (code == OPT_D && first + 1 < args.size()) return refusal("/d lists alone; '" + args[first + 1] + "' follows it");
    return refusal(args[first] + " needs a file, release or extract after it");
}

}  // namespace

std::string usage_refusal(const std::vector<std::string>& args, char** envp) {
    std::string ignored;
    Console quiet = console_capture(&ignored, &ignored);
    CommandLine line;
    ParseOutcome parsed = parse_command_line(quiet, args, envp, line);
    if (parsed == ParseOutcome::refused) return refused_line(args);
    if (parsed != ParseOutcome::accepted) return "";
    // The driver's grammar, read as the driver reads it: the groups end at a
    // word that is no option only when something is wrong.
    std::vector<OptionGroup> groups = option_groups(args, line.first_option);
    if (!groups.empty() && groups.back().code == 0) return not_an_option(args[groups.back().first]);
    return "";
}
