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
#include "lzh/codec.h"
#include "platform/console.h"

namespace fs = std::filesystem;

namespace {

// The codec works on files in the current folder: each call gets a folder of
// its own and goes back to where it was, whatever happens.
class ScratchFolder {
public:
    ScratchFolder() : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "tarven-builder-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) throw std::runtime_error("builder: no scratch folder");
        path_ = name.data();
        fs::current_path(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    fs::path previous_;
    fs::path path_;
};

}  // namespace

Bytes packed_member(const std::string& name, const Bytes& data, uint16_t component_id, uint16_t load_offset) {
    ScratchFolder scratch;
    write_file_bytes("source.bin", data);
    char address[16];
    std::snprintf(address, sizeof address, "%04X:%X", component_id, load_offset);
    auto codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    if (!pack_file(*codec, con, "source.bin", false, &name, address, "bios.rom"))
        throw std::runtime_error("builder: pack failed: " + err);
    return read_file_bytes("bios.rom");
}

Bytes unpack_member_bytes(const Bytes& stored) {
    ScratchFolder scratch;
    write_file_bytes("FILE_BUF.BIN", stored);
    auto codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    if (unpack_archive(*codec, con, "FILE_BUF.BIN") != UnpackResult::done)
        throw std::runtime_error("builder: unpack failed: " + err);
    return read_file_bytes("original.tmp");
}
