// In-process bench for the add path: a built image probed as the driver
// probes it, a capturing console, the codec, the run's slot marks, and a
// scratch folder as the current directory for the work files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "image/chain.h"
#include "image/identifiers.h"
#include "image/option_table.h"
#include "lzh/codec.h"
#include "lzh/member.h"
#include "ops/add/addin.h"
#include "ops/operation.h"
#include "run_tool.h"
#include "work_folder.h"

// The k-th word of an option group; nullptr past its end.
inline const std::string* word(const std::vector<std::string>& group, size_t k) {
    return k < group.size() ? group.data() + k : nullptr;
}

// The words after the option ("/other": after its address) of an add
// group, as the driver reads them. Out of line: inlined into a caller with a
// short group, g++ 12 takes the guarded third word for an overrun.
void add_group_words(const std::vector<std::string>& group, OptionContext& opt);

class AddBench {
public:
    explicit AddBench(const ImageLayout& layout) : layout(layout), con(console_capture(&out, &err)) {
        image->file = build_image(layout);
        probe_image(*image);
    }
    AddBench(const AddBench&) = delete;
    AddBench& operator=(const AddBench&) = delete;

    // Runs one option group ("/vga", "VGA.BIN") the way the driver does:
    // derivation, the operation, then the reload of the first half. The
    // operation is called as op(RunContext&, OptionContext&).
    template <class Op>
    OpResult run(const std::vector<std::string>& group, Op op) {
        OptionContext opt;
        opt.option_code = lookup_option(group[0]);
        RunContext ctx{con, *image, *codec, image_name, slots};
        if (!derive_identifier(con, opt.option_code, word(group, 1), image->geometry, opt.target))
            return {Outcome::run_ended, false};
        add_group_words(group, opt);
        OpResult r = op(ctx, opt);
        console_flush(con);
        last = opt;
        window_restart(*image);
        return r;
    }

    // The image as the driver would write it back (the window stored).
    Bytes bytes() const {
        ImageState copy = *image;
        window_restart(copy);
        return copy.file;
    }
    ChainCheck chain() const { return check_chain(bytes(), layout); }

    // The component ids of the chain, in order (a block shows as 0xFFFF).
    std::vector<uint16_t> ids() const {
        std::vector<uint16_t> v;
        for (const ChainEntry& e : chain().entries) v.push_back(e.kbc ? 0xFFFF : e.component_id);
        return v;
    }

    ImageLayout layout;
    WorkFolder folder;
    std::string out, err;
    Console con;
    std::unique_ptr<ImageState> image = std::make_unique<ImageState>();
    std::unique_ptr<Codec> codec = std::make_unique<Codec>();
    std::string image_name = "2a4ib000.bin";
    SlotTable slots{};
    OptionContext last;  // the option state after the last run

private:
};

// The add-in of a stored component, as the preparation would hand it on.
inline AddIn addin_of(const Bytes& component, const std::string& name = "ROM.BIN") {
    AddIn a;
    a.name = name;
    a.component = component;
    a.stored_size = static_cast<uint32_t>(component.size());
    return a;
}

// The same for a plain option ROM, with its leading bytes kept for the duplicate test.
inline AddIn rom_addin_of(const Bytes& rom, uint16_t id, bool isa, const std::string& name = "ROM.BIN") {
    AddIn a = addin_of(stored_member(name, rom, id), name);
    a.has_rom = true;
    a.rom.assign(rom.begin(), rom.begin() + std::min<size_t>(rom.size(), ROM_BUFFER_SIZE));
    size_t at = le16(rom.data() + 0x18) + 4;
    if (!isa && at + 4 <= rom.size()) a.pci_ids = PciIds{rom[at], rom[at + 1], rom[at + 2], rom[at + 3]};
    return a;
}

// A stored component of exactly `stored` bytes (at least 28 plus the name).
inline Bytes sized_member(const std::string& name, size_t stored, uint16_t id, uint32_t seed = 1) {
    return stored_member(name, random_bytes(stored - 28 - name.size(), seed), id);
}

// Layouts of the three kinds of compressed area.
inline ImageLayout two_half_layout(std::vector<Bytes> chain = {}) {  // 256 KB: file 0 to 0x1FFFF
    ImageLayout l;
    l.chain = std::move(chain);
    return l;
}
inline ImageLayout one_half_layout(std::vector<Bytes> chain = {}) {  // 128 KB: window at 0x10000, area_end 0xB000
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = sized_member("SYSTEM.BIN", 0x2000, 0x5000, 99);
    l.chain = std::move(chain);
    return l;
}
inline ImageLayout unsigned_layout(std::vector<Bytes> chain = {}) {  // 256 KB without the signature: area_end 0x8000
    ImageLayout l;
    l.signature = false;
    l.chain = std::move(chain);
    return l;
}
