// Checksum fix over the in-memory image.
#include "cli/checksum.h"

#include "cli/option_group.h"
#include "image/byte_sum.h"
#include "image/option_table.h"

void checksum_fix(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page) {
    if (uint64_t{a} + 1 >= file.size() || page.start > a) return;
    uint8_t s = byte_sum(file.data(), a);
    uint8_t old_a = file[a], old_b = file[a + 1];
    file[a] = s;
    file[a + 1] = page.held ? checksum_page_sum(file.data(), page.start, a) : static_cast<uint8_t>(s - old_a + old_b);
}

void checksum_set(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page) {
    if (uint64_t{a} + 1 >= file.size() || page.start > a) return;
    file[a] = byte_sum(file.data(), a);
    file[a + 1] = checksum_page_sum(file.data(), page.start, a);
}

void checksum_set_note(Console& con, const std::string& image_name, const std::vector<uint8_t>& file, uint32_t a,
                       const uint8_t before[2]) {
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

bool checksum_fix_alone(const RunSettings& settings, const std::vector<std::string>& args, CommandLine& line) {
    if (!settings.fix_checksum || !image_name_alone(args)) return false;
    line = CommandLine{};
    line.input_file = args[1];
    line.first_option = 2;
    return true;
}
