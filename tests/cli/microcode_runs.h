// What the whole-run tests of the micro code commands share: the image
// they edit, in a folder of its own, and the tool run there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder.h"
#include "json_reader.h"
#include "run_tool.h"

constexpr uint16_t MICROCODE_ID = 0x4001, VGA_ID = 0x4080;

// A system BIOS, `component` as the micro code component under `name` (none
// when empty) and an option ROM after it; `boot` the boot block's table.
inline ImageLayout microcode_layout(const Bytes& component, const char* name = "CPUCODE.BIN",
                                    std::vector<Bytes> boot = {}) {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    if (!component.empty()) l.chain.push_back(packed_member(name, component, MICROCODE_ID));
    l.chain.push_back(stored_member("vga.rom", option_rom(0x1111, 0x0001, 0x2000, 2), VGA_ID));
    l.boot_microcode = std::move(boot);
    return l;
}

// The image as img.bin in a scratch folder, and runs of the tool there.
struct MicrocodeRun {
    ScratchDir dir;
    Bytes image;
    explicit MicrocodeRun(const Bytes& bytes) : image(bytes) { write_file_bytes(dir.file("img.bin"), image); }
    explicit MicrocodeRun(const ImageLayout& l) : MicrocodeRun(build_image(l)) {}
    ToolRun run(const std::vector<std::string>& args) { return run_tool_process(TARVEN_BINARY, dir.path, args); }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
    void put(const std::string& name, const Bytes& bytes) { write_file_bytes(dir.file(name), bytes); }
    // "/cpucode list --json", which must pass.
    JsonValue listed() {
        ToolRun r = run({"--json", "img.bin", "/cpucode", "list"});
        EXPECT_EQ(r.status, 0) << r.err;
        return json_document(r.out);
    }
};
