// Builder helpers that need the tool's codec: packed members and unpacked contents.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "builder.h"
#include "work_folder.h"
#include "lzh/codec.h"
#include "platform/console.h"

namespace fs = std::filesystem;

namespace {


}  // namespace

// Runs the tool's packer on real files: the data goes into a scratch folder that is the current
// one, and the result is read back before scratch is destroyed and the folder removed. A failed
// pack throws with the captured error text.
Bytes packed_member(const std::string& name, const Bytes& data, uint16_t component_id, uint16_t load_offset) {
    WorkFolder scratch;
    write_file_bytes("source.bin", data);
    char address[16];
    // The address is text in hex, the id padded to four digits: id 0x4080 with load offset 0 gives
    // "4080:0".
    std::snprintf(address, sizeof address, "%04X:%X", component_id, load_offset);
    auto codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    if (!pack_file(*codec, con, "source.bin", false, &name, address, "bios.rom"))
        throw std::runtime_error("builder: pack failed: " + err);
    return read_file_bytes("bios.rom");
}

Bytes unpack_member_bytes(const Bytes& stored) {
    WorkFolder scratch;
    write_file_bytes("FILE_BUF.BIN", stored);
    auto codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    // The unpacker leaves the contents in original.tmp in the current folder, so that file is read
    // only after a result of done.
    if (unpack_archive(*codec, con, "FILE_BUF.BIN") != UnpackResult::done)
        throw std::runtime_error("builder: unpack failed: " + err);
    return read_file_bytes("original.tmp");
}
