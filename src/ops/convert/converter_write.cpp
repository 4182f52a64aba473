// Writing a converter's result.
#include "ops/convert/converter_write.h"

#include "platform/files.h"

// Maps the outcome of file_write_new to a result: only FileMade::done returns true, while both
// failures print their message and fall out to the shared false.
bool converter_write(Console& con, const std::string& target, const std::vector<uint8_t>& bytes) {
    switch (file_write_new(target, bytes.data(), bytes.size())) {
    case FileMade::done: return true;
    case FileMade::not_created: console_error_printf(con, "%s can't be created\n", target.c_str()); break;
    case FileMade::not_written: console_error_printf(con, "%s can't be written\n", target.c_str()); break;
    }
    return false;
}
