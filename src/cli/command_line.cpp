// Command-line parsing and usage text.
#include "cli/command_line.h"

#include <cstring>

#include "image/option_table.h"

namespace {

// The range is tested before the table is indexed; code 0 stands for a word that is no option.
bool is_alone(int code) { return code >= 1 && code <= OPTION_COUNT && OPTION_TABLE[code].alone; }

// A position past the end gives 0, the same as a word that is no option, so callers can look ahead
// without a bounds check.
int option_at(const std::vector<std::string>& args, size_t k) {
    return k < args.size() ? lookup_option(args[k]) : 0;
}

// The first environment entry named _last (any case) with a value.
bool read_last(char** envp, std::string& value) {
    if (!envp) return false;
    for (char** e = envp; *e; ++e) {
        const char* entry = *e;
        // "_last=" is six characters long, so an entry of that length or less has no value and the
        // search goes on. "_LAST=board" gives "board".
        if (std::strlen(entry) <= 6) continue;
        if (!equals_ignoring_case(std::string(entry, 6), "_last=")) continue;
        value = entry + 6;
        return true;
    }
    return false;
}

}  // namespace

void print_banner(Console& con) { console_write(con, "Tarven V1.32\n"); }

// Picks the form by whether the first word, after a leading "/err", is an option. It checks only
// the first option group, and opens no file.
ParseOutcome parse_command_line(Console& con, const std::vector<std::string>& args, char** envp, CommandLine& line) {
    const std::string program = args.empty() ? std::string("tarven") : args[0];
    // Counts the words after the program path, which also makes it the index of the last argument.
    size_t count = args.empty() ? 0 : args.size() - 1;
    line = CommandLine{};

    size_t p = 1;
    if (count >= 1 && equals_ignoring_case(args[1], "/err")) {
        line.err_mode = true;
        p = 2;
    }
    int c = option_at(args, p);
    bool refused = false;
    // An option in front means that the image name comes from `_last`. A lone option that needs an
    // operand goes to the other branch instead, where it is taken for the InputFile and refused
    // because no option follows.
    if (c != 0 && (count >= 2 || is_alone(c))) {
        std::string value;
        if (!read_last(envp, value)) {
            console_write(con, "Not settype so unknow BIOS file name...");
            return ParseOutcome::no_last;
        }
        // The extension is always added: a value of "board" names board.bin. The first group
        // starts at the option itself, as no InputFile stands before it.
        line.input_file = value + ".bin";
        line.first_option = p;
    } else {
        // Explicit form; "/err" may stand in front of the InputFile.
        size_t file_at = p;
        // Nothing was given, or "/err" alone.
        if (file_at > count) {
            refused = true;
        } else {
            line.input_file = args[file_at];
            line.first_option = file_at + 1;
            int first = option_at(args, line.first_option);
            // After the InputFile there must be an option, and behind it one more word unless the
            // option can stand alone. For "img.bin /vga" the count is 2 and first_option 2, so 2 <
            // 3 refuses it; with VGA.BIN added the count is 3 and it passes.
            if (first == 0 || (count < line.first_option + 1 && !is_alone(first))) refused = true;
        }
    }
    // Holds for both forms: a /D in first place must also be the last word. "img.bin /d" has
    // first_option 2 and count 2 and passes; any word behind it makes the count 3 and is refused.
    if (!refused && option_at(args, line.first_option) == OPT_D && line.first_option < count) refused = true;
    if (refused) {
        print_usage(con, program);
        return ParseOutcome::refused;
    }
    return ParseOutcome::accepted;
}

// A program path of up to 19 characters is shown whole; a longer one is shortened, and the
// examples at the end differ too.
void print_usage(Console& con, const std::string& path) {
    std::string shown;
    bool whole = path.size() <= 19;
    if (!whole) {
        // The drive letter, then the name after the last folder separator.
        size_t sep = path.find_last_of("\\/");
        std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
        // "C:\TOOLS\BIOS\BIN\TARVEN.EXE" is shown as "C:\...\TARVEN.EXE". Taking the first
        // character is sound because the path has at least 20 here.
        shown = std::string(1, path[0]) + ":\\...\\" + name;
    } else {
        shown = path;
    }
    shown = console_name(con, ConsoleStream::out, shown);
    // Points into `shown`, which must stay unchanged until the last line is printed.
    const char* s = shown.c_str();
    console_write(con, "Syntax:\n");
    console_printf(con, "     %s InputFile [/other] [8000:0] [RomFile|Release|Extract]\n", s);
    console_printf(con, "     %s InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n", s);
    console_write(con, "         InputFile    : System BIOS to be added with Option ROMs\n");
    console_write(con, "         /D           : For display all combined ROMs informations in BIOS\n");
    console_write(con, "         /ncr|aha|blg : Add NCR,AHA78XX,Buslogic SCSI ROM to System BIOS\n");
    console_write(con, "         /vga         : Add VGA BIOS ROM to System BIOS\n");
    console_write(con, "         /epa|epa1-7  : Add EPA LOGO BitMap to System BIOS\n");
    console_write(con, "         /logo|logo1-7: Add OEM LOGO BitMap to System BIOS\n");
    console_write(con, "         /other       : Add special OEM ROM to System BIOS\n");
    console_write(con, "         /pci         : Add PCI BIOS ROM to System BIOS\n");
    console_write(con, "         /cpucode, /epa, /acpitbl, /vsa, /hpm, /hpc, /fnt0 - 5, /mib, /KBC\n");
    console_write(con, "         /err         : Return error code after executed\n");
    console_write(con, "         /qrnflash    : Add QRNFLASH.EXE File to System BIOS.\n");
    console_write(con, "         /isa         : Add ISA BIOS ROM to System BIOS.(/isa Filename [xxxx:0])\n");
    console_write(con, "          RomFile   : File name of option ROM to add-in\n");
    console_write(con, "          Release   : Release option ROM in current system BIOS\n");
    console_write(con, "          Extract   : Extract option ROM to File in current system BIOS\n");
    console_write(con, "                      <<< Examples >>>\n");
    // In both sets the last example has no line end, so the text stops right behind it.
    if (whole) {
        console_printf(con, "            %s 2a4ib000.bin /vga VGA.BIN /pci aha7850.bin\n", s);
        console_printf(con, "            %s 2a4ib000.bin /other 8000:0 YYY.ROM\n", s);
        console_printf(con, "            %s 2a4ib000.bin /pci extract", s);
    } else {
        console_printf(con, "            %s 2a4ib000.bin /vga VGA.BIN /ncr release\n", s);
        console_printf(con, "            %s 2a4ib000.bin /vga VGA.BIN /pci extract\n", s);
        console_printf(con, "            %s 2a4ib000.bin /other 8000:0 YYY.ROM", s);
    }
}
