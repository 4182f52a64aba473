// A built image in a scratch folder, with the tool run on it as a whole
// process: for the converters' end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "builder.h"
#include "run_tool.h"

struct ImageRun {
    ScratchDir dir;
    ImageLayout layout;
    Bytes before;
    // A 256 KB image holding a system BIOS and `chain`, its signature carrying `word`.
    explicit ImageRun(std::vector<Bytes> chain, const std::string& word = "Quarn", bool signature = true) {
        layout.system_bios = packed_member("SYSTEM.BIN", text_bytes(0x3000), 0x5000);
        layout.signature = signature;
        layout.signature_word = word;
        layout.chain = std::move(chain);
        before = build_image(layout);
        write_file_bytes(dir.file("img.bin"), before);
    }
    void put(const std::string& name, const Bytes& b) { write_file_bytes(dir.file(name), b); }
    ToolRun run(const std::vector<std::string>& args) { return run_tool_process(TARVEN_BINARY, dir.path, args); }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
    // The unpacked data of the component of that id, empty when there is none.
    Bytes data_of(const Bytes& image, uint16_t id) const {
        for (const ChainEntry& e : check_chain(image, layout).entries)
            if (!e.kbc && e.component_id == id) return unpack_member_bytes(e.stored);
        return {};
    }
    Bytes data_of(uint16_t id) const { return data_of(now(), id); }
};
