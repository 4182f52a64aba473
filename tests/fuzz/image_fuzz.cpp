// Fuzz target: a whole image, built around the input, through the probe and the "/d" listing.
//
// Input layout (every part optional; a short input leaves the rest as built):
//   [0]       flags: bit 0 a 256 KB image (else 128 KB), bit 1 no boot-block record,
//             bit 2 no decompression signature, bit 3 old format
//   [1..2]    the record's area end field      [3..4] its micro code table offset
//   [5..52]   the system BIOS header at boot_base (the probe reads its extent from it)
//   [53..54]  n, the length of the first chunk
//   then n bytes at the start of the first window, and the rest at the start of
//   the second half (256 KB) or at 0xC800 of the last 64 KB, where the boot
//   block's micro code table lies (128 KB).
#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "builder.h"
#include "header_fields.h"
#include "fuzz_target.h"
#include "image/chain_walk.h"
#include "image/identifiers.h"
#include "image/option_table.h"
#include "lzh/codec.h"
#include "ops/list/listing.h"
#include "ops/list/microcode.h"
#include "platform/files.h"


namespace {

// Larger original sizes of micro code components are cut down to these bits,
// so that one input cannot spend the run unpacking gigabytes.
constexpr uint32_t ORIGINAL_SIZE_MASK = 0x1FFFF;

uint16_t le16_at(const uint8_t* data, size_t size, size_t at, uint16_t missing) {
    return at + 1 < size ? static_cast<uint16_t>(data[at] | (data[at + 1] << 8)) : missing;
}

Bytes image_from(const uint8_t* data, size_t size) {
    uint8_t flags = size > 0 ? data[0] : 0;
    ImageLayout l;
    l.size = (flags & 1) ? 0x40000 : 0x20000;
    l.record = !(flags & 2);
    l.signature = !(flags & 4);
    l.old_format = flags & 8;
    l.area_end_field = le16_at(data, size, 1, 0xB000);
    l.microcode_table = le16_at(data, size, 3, 0);
    l.system_bios = stored_member("SYSTEM.BIN", Bytes(0x100, 0x90), 0x5000);
    Bytes image = build_image(l);

    uint32_t boot_base = l.size == 0x40000 ? 0x20000 : 0;
    auto copy = [&](size_t from, size_t n, size_t to) {
        if (from >= size) return;
        n = std::min({n, size - from, image.size() - to});
        std::copy_n(data + from, n, image.begin() + static_cast<std::ptrdiff_t>(to));
    };
    copy(5, 48, boot_base);
    size_t first = le16_at(data, size, 53, 0);
    uint32_t first_half = boot_base || !l.signature ? 0 : 0x10000;  // where the probe's window begins
    copy(55, first, first_half);
    copy(55 + first, size, boot_base ? 0x10000 : 0x1C800);
    return image;
}

std::unique_ptr<ImageState> probed(const Bytes& file) {
    auto image = std::make_unique<ImageState>();
    image->file = file;
    probe_image(*image);
    return image;
}

// Cuts the original size of every micro code component the listing will meet
// down to ORIGINAL_SIZE_MASK. The field takes no part in the walk, but a patch
// may land on the record, so walk again until nothing changes.
void limit_microcode_sizes(Bytes& file) {
    for (int round = 0; round < 4; ++round) {
        auto image = probed(file);
        bool changed = false;
        for (ChainWalk w = chain_walk_begin(*image, LISTING_WALK); walking(w); chain_walk_next(w)) {
            if (w.element.kind == ElementKind::component && walk_component_id(w) == MICROCODE_ID &&
                original_size_at(*image, w.p) > ORIGINAL_SIZE_MASK) {
                uint64_t at = walk_file_offset(w) + HDR_ORIGINAL_SIZE;
                uint32_t cut = original_size_at(*image, w.p) & ORIGINAL_SIZE_MASK;
                for (int k = 0; k < 4; ++k) file.at(at + k) = static_cast<uint8_t>(cut >> (8 * k));
                changed = true;
            }
        }
        if (!changed) return;
    }
}

}  // namespace

TARVEN_FUZZ_TARGET(image_fuzz) {
    Bytes file = image_from(data, size);
    limit_microcode_sizes(file);

    FuzzFolder folder;

    auto image = probed(file);
    static Codec codec;  // one codec for every input, as in a run
    std::string out, err;
    Console con = console_capture(&out, &err);
    const std::string image_name = "FUZZ.BIN";
    SlotTable slots{};
    RunContext run{con, *image, codec, image_name, slots};
    OptionContext opt;
    opt.option_code = OPT_D;
    opt.option_index = 2;
    opt.option_alone = true;
    bool fatal = false;
    try {
        OpResult result = list_components(run, opt);
        fuzz_require(result.outcome == Outcome::done, "the listing is done");
    } catch (const CodecFatal& e) {
        // Only the micro code take-out unpacks; its stream errors end the run.
        fatal = true;
        fuzz_require(!e.message.empty(), "fatal error has a message");
    }
    console_flush(con);

    fuzz_require(image->file == file, "the listing changes nothing in the image");
    // The later layout's one flat chain is read in place: it has no window.
    fuzz_require(is_later(image->geometry) ||
                     std::equal(image->window.begin(), image->window.end(),
                                file.begin() + half_file_offset(image->geometry, image->half_state)),
                 "the window holds its half unchanged");
    fuzz_require(!file_exists(COMPONENT_BUFFER_FILE), "FILE_BUF.BIN deleted, after a fatal error too");
    if (!fatal) {
        fuzz_require(!file_exists(MICROCODE_FILE), "CPU_FILE.STV deleted");
        fuzz_require(out.find("** Micro Code Information **") != std::string::npos, "the section is printed");
    }
    file_remove(MICROCODE_FILE);
    file_remove(UNPACK_OUTPUT);
    return 0;
}
