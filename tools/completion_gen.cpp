// Writes the bash completion script: its template with the option table's
// slash options and the long options filled in, so that the completion
// follows the tables without a second list to keep.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/backup_control.h"
#include "cli/long_options.h"
#include "image/option_table.h"

namespace {

void replace(std::string& text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

void add_word(std::string& list, const std::string& word) {
    if (!list.empty()) list += ' ';
    list += word;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: completion_gen TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    if (!in || text.empty()) {
        std::cerr << "completion_gen: can't read " << argv[1] << "\n";
        return 1;
    }
    std::string slash, longs, dirs, files, values, controls;
    for (int code = 1; code <= OPTION_COUNT; ++code) add_word(slash, OPTION_TABLE[code].text);
    for (const LongOptionSpec& entry : LONG_OPTIONS) {
        const std::string name = entry.name;
        // An optional value is only ever written "--name=value": both forms are offered.
        if (entry.value != TakesValue::required) add_word(longs, "--" + name);
        if (entry.value != TakesValue::no) add_word(longs, "--" + name + "=");
        if (entry.value == TakesValue::required) add_word(values, name);
        if (std::string(entry.value_name) == "DIR") add_word(dirs, name);
        if (std::string(entry.value_name) == "FILE") add_word(files, name);
    }
    for (const BackupControlWord& word : BACKUP_CONTROL_WORDS) add_word(controls, word.text);
    replace(text, "@SLASH_OPTIONS@", slash);
    replace(text, "@LONG_OPTIONS@", longs);
    replace(text, "@DIR_OPTIONS@", dirs);
    replace(text, "@FILE_OPTIONS@", files);
    replace(text, "@VALUE_OPTIONS@", values);
    replace(text, "@BACKUP_CONTROLS@", controls);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "completion_gen: can't write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
