// The "/d" listing: the component table, the space report and the micro code section.
#include "ops/list/listing.h"

#include <array>
#include <string>

#include "image/chain.h"
#include "image/identifiers.h"
#include "lzh/member.h"
#include "ops/list/microcode.h"

namespace {

constexpr int STORED_SIZE_COLUMN = 40;
constexpr int NAME_COLUMN = 56;
constexpr size_t SYSTEM_BIOS_BLOCK = 48;  // the system BIOS header as read from the image
constexpr uint32_t SYSTEM_BIOS_MIN_SHARE = 0x10000;
constexpr uint32_t TWO_HALF_AREA = 0x20000;

// The counters of one listing.
struct ListingState {
    uint8_t row = 0;          // row number as shown: 0 for the system BIOS, 8-bit
    uint32_t bios_share = 0;  // stored size shown for the system BIOS, 0 without that row
    uint32_t total = 0;       // bios_share plus the stored size of every further row
    MicrocodeTakeout microcode;
};

// The header fields a row shows.
struct RowFields {
    uint8_t header_size = 0;
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint16_t load_offset = 0;
    uint16_t component_id = 0;
    std::string name;

    uint32_t stored_size() const { return header_size + packed_size + 3u; }
};

// The system BIOS header from its 48-byte block (the name is read apart).
RowFields block_fields(const std::array<uint8_t, SYSTEM_BIOS_BLOCK>& block) {
    RowFields f;
    f.header_size = block[HDR_SIZE];
    f.packed_size = le32(block.data() + HDR_PACKED_SIZE);
    f.original_size = le32(block.data() + HDR_ORIGINAL_SIZE);
    f.load_offset = le16(block.data() + HDR_LOAD_OFFSET);
    f.component_id = le16(block.data() + HDR_COMPONENT_ID);
    return f;
}

// The element at window position p, through the chain's checked header
// readers: an unrecognised element may stand (partly) past what there is to
// read, and those bytes read as 0.
RowFields chain_fields(const ImageState& image, uint32_t p) {
    RowFields f;
    f.header_size = header_size_at(image, p);
    f.packed_size = packed_size_at(image, p);
    f.original_size = original_size_at(image, p);
    f.load_offset = load_offset_at(image, p);
    f.component_id = component_id_at(image, p);
    f.name = name_at(image, p);
    return f;
}

// Sizes are signed 32-bit values to the size formats; kilobytes are single precision.
double kilobytes(uint32_t v) { return static_cast<double>(static_cast<float>(static_cast<int32_t>(v)) / 1024.0f); }

// A size as "%01X%04Xh(%.2fK)": quotient and remainder by 0x10000 in signed division.
void print_size(Console& con, const char* lead, uint32_t v, const char* tail = "") {
    int32_t s = static_cast<int32_t>(v);
    console_printf(con, "%s%01X%04Xh(%.2fK)%s", lead, static_cast<unsigned>(s / 0x10000),
                   static_cast<unsigned>(s % 0x10000), kilobytes(v), tail);
}

void print_original_size(Console& con, uint32_t v) { print_size(con, "  ", v); }

void print_stored_size(Console& con, uint32_t v) {
    console_move_to_column(con, STORED_SIZE_COLUMN);
    print_size(con, "", v);
}

void print_name(Console& con, const std::string& name) {
    console_move_to_column(con, NAME_COLUMN);
    // Shown as the console would show a C string: up to its first zero byte.
    console_printf(con, "%s\n", name.c_str());
}

void print_head(RunContext& run, ListingState& state) {
    Console& con = run.con;
    const ImageState& image = run.image;
    console_printf(con, "\n              ******** %12s BIOS component ********\n\n", run.image_name.c_str());
    console_write(con, " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n");
    console_write(con, std::string(CONSOLE_COLUMNS, '='));

    // The system BIOS member at boot_base. Its name is read from the image in
    // full rather than cut at the end of the 48-byte block.
    uint64_t at = image.geometry.boot_base;
    std::array<uint8_t, SYSTEM_BIOS_BLOCK> block{};
    image_read(image, at, block.data(), block.size());
    RowFields bios = block_fields(block);
    std::string name(block[HDR_NAME_LENGTH], '\0');
    name.resize(image_read(image, at + HDR_NAME, reinterpret_cast<uint8_t*>(name.data()), name.size()));

    uint32_t stored = bios.stored_size();
    state.bios_share = stored <= 0xFFFF ? SYSTEM_BIOS_MIN_SHARE : stored + 1;
    console_printf(con, " %2d. ", state.row);
    console_write(con, "System BIOS     ");
    print_original_size(con, bios.original_size);
    print_stored_size(con, state.bios_share);
    print_name(con, name);
    state.total = state.bios_share;
}

// One row of the table; returns the stored size it showed.
uint32_t print_row(RunContext& run, const Element& element, uint32_t p, ListingState& state) {
    Console& con = run.con;
    ++state.row;
    console_printf(con, " %2d. ", state.row);
    if (element.kind == ElementKind::kbc) {
        console_write(con, "Keyboard ROM    ");
        // The original size shows a high part of 0 and the block length's low 16 bits.
        uint32_t length = element.size;
        console_printf(con, "  %01X%04Xh(%.2fK)", 0u, length & 0xFFFF, kilobytes(length));
        print_stored_size(con, length);
        console_write(con, "\n");
        return length;
    }
    RowFields f = chain_fields(run.image, p);
    if (element.kind == ElementKind::component && f.component_id == MICROCODE_ID)
        microcode_take_out(run, p, element.size, state.microcode);
    console_write(con, item_name(f.component_id, f.load_offset));
    print_original_size(con, f.original_size);
    print_stored_size(con, f.stored_size());
    print_name(con, f.name);
    return f.stored_size();
}

void print_space_report(Console& con, const ImageGeometry& g, const ListingState& state) {
    console_write(con, "\n  Total compress code space  = ");
    if (g.boot_base == 0x20000) {
        print_size(con, "", state.bios_share + TWO_HALF_AREA, "\n");
    } else {
        console_printf(con, "1%04Xh(%.2fK)\n", g.area_end & 0xFFFF, kilobytes(g.area_end + 0x10000));
    }
    print_size(con, "  Total compressed code size = ", state.total, "\n");
    console_write(con, "  Remain compress code space = ");
    if (g.boot_base == 0x20000) {
        print_size(con, "", TWO_HALF_AREA - (state.total - state.bios_share), "\n");
    } else {
        uint32_t remain = g.area_end + 0x10000 - state.total;
        console_printf(con, "%05Xh(%.2fK)\n", remain & 0xFFFF, kilobytes(remain));
    }
}

}  // namespace

OpResult list_components(RunContext& run, OptionContext&) {
    ImageState& image = run.image;
    ListingState state;

    uint32_t p = walk_begin(image);
    if (image.half_state == 1) print_head(run, state);
    for (;;) {
        Element element = classify_element(image, p);
        if (element.kind == ElementKind::end_of_chain) break;
        state.total += print_row(run, element, p, state);
        if (element.kind == ElementKind::unrecognised) break;
        if (walk_advance(image, p, element.size) == Advance::margin) break;
    }

    print_space_report(run.con, image.geometry, state);
    microcode_section(run, state.microcode);
    return {Outcome::done, false};
}
