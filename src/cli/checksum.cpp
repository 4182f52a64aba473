// --fix-checksum's note and its run on the image name alone.
#include "cli/checksum.h"

#include "cli/option_group.h"
#include "image/option_table.h"

// Call it after the checksum has been set: `file` holds the bytes as they are now and `before` the
// pair the caller saved earlier.
void checksum_set_note(Console& con, const std::string& image_name, const std::vector<uint8_t>& file, uint32_t a,
                       const uint8_t before[2]) {
    // The sum is made in 64 bits because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and pass. In a
    // file of 0x20000 bytes the last offset accepted is 0x1FFFE; past that nothing is printed.
    if (uint64_t{a} + 1 >= file.size()) return;
    uint8_t now[2] = {file[a], file[a + 1]};
    std::string name = console_name(con, ConsoleStream::out, image_name);
    if (now[0] == before[0] && now[1] == before[1])
        console_printf(con, "%s: checksum bytes at file offset %05Xh are right (%02X %02X)\n", name.c_str(), a,
                       now[0], now[1]);
    else
        console_printf(con, "%s: checksum bytes at file offset %05Xh set to %02X %02X (were %02X %02X)\n",
                       name.c_str(), a, now[0], now[1], before[0], before[1]);
}

void checksum_g_note(Console& con, const std::string& image_name, const std::vector<uint8_t>& file,
                     const GByteState& before) {
    // A single byte is read here, so the offset itself is the only one to check.
    if (before.offset >= file.size()) return;
    uint8_t now = file[before.offset];
    std::string name = console_name(con, ConsoleStream::out, image_name);
    if (now == before.stored)
        console_printf(con, "%s: checksum byte G at file offset %05Xh is right (%02X)\n", name.c_str(), before.offset, now);
    else
        console_printf(con, "%s: checksum byte G at file offset %05Xh set to %02X (was %02X)\n", name.c_str(),
                       before.offset, now, before.stored);
}

// On false `line` is left untouched, and the caller goes on to parse the command line in full.
bool checksum_fix_alone(const RunSettings& settings, const std::vector<std::string>& args, CommandLine& line) {
    if (!settings.fix_checksum || !image_name_alone(args)) return false;
    line = CommandLine{};
    line.input_file = args[1];
    // The arguments are the program and the image, so 2 lies past the end and the driver goes
    // straight to the end of the run.
    line.first_option = 2;
    return true;
}
