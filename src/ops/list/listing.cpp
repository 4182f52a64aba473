// The "/d" listing: the component table, the space report and the micro code section.
#include "ops/list/listing.h"

#include <string>

#include "image/chain_model.h"
#include "image/identifiers.h"
#include "ops/list/microcode.h"

namespace {

constexpr int STORED_SIZE_COLUMN = 40;
constexpr int NAME_COLUMN = 56;

// Sizes are signed 32-bit values to the size formats; kilobytes are single precision.
double kilobytes(uint32_t v) { return static_cast<double>(static_cast<float>(static_cast<int32_t>(v)) / 1024.0f); }

// A size as "%01X%04Xh(%.2fK)": quotient and remainder by 0x10000 in signed division.
void print_size(Console& con, const char* lead, uint32_t v, const char* tail = "") {
    int32_t s = static_cast<int32_t>(v);
    console_printf(con, "%s%01X%04Xh(%.2fK)%s", lead, static_cast<unsigned>(s / 0x10000),
                   static_cast<unsigned>(s % 0x10000), kilobytes(v), tail);
}

void print_stored_size(Console& con, uint32_t v) {
    console_move_to_column(con, STORED_SIZE_COLUMN);
    print_size(con, "", v);
}

void print_head(RunContext& run) {
    Console& con = run.con;
    console_printf(con, "\n              ******** %12s BIOS component ********\n\n",
                   console_name(con, ConsoleStream::out, run.image_name).c_str());
    console_write(con, " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n");
    console_write(con, std::string(CONSOLE_COLUMNS, '='));
}

// One row of the table. The row number is the listing's 8-bit counter.
void print_row(RunContext& run, const ModelElement& e, MicrocodeTakeout& microcode) {
    Console& con = run.con;
    console_printf(con, " %2d. ", static_cast<uint8_t>(e.index));
    if (e.kind == ModelKind::kbc) {
        console_write(con, e.item);
        // The original size shows a high part of 0 and the block length's low 16 bits.
        console_printf(con, "  %01X%04Xh(%.2fK)", 0u, e.stored_size & 0xFFFF, kilobytes(e.stored_size));
        print_stored_size(con, e.shown_size);
        console_write(con, "\n");
        return;
    }
    if (e.kind == ModelKind::component && e.component_id == MICROCODE_ID) microcode_take_out(run, e, microcode);
    console_write(con, e.item);
    print_size(con, "  ", e.original_size);
    print_stored_size(con, e.shown_size);
    console_move_to_column(con, NAME_COLUMN);
    // Shown as the console would show a C string: up to its first zero byte.
    console_write_name(con, e.shown_name.c_str());
    console_write(con, "\n");
}

void print_space_report(Console& con, const ImageGeometry& g, const ChainModel& model) {
    SpaceFigures f = space_figures(model, g);
    // Printed in the listing's 32-bit arithmetic; a one-half image's figures by
    // their low 16 bits, those of a 256 KB image and of the later layout whole.
    uint32_t total = static_cast<uint32_t>(f.total), remain = static_cast<uint32_t>(f.remain);
    bool two_halves = g.boot_base == 0x20000 || is_later(g);
    console_write(con, "\n  Total compress code space  = ");
    if (two_halves) print_size(con, "", total, "\n");
    else console_printf(con, "1%04Xh(%.2fK)\n", total & 0xFFFF, kilobytes(total));
    print_size(con, "  Total compressed code size = ", static_cast<uint32_t>(f.used), "\n");
    console_write(con, "  Remain compress code space = ");
    if (two_halves) print_size(con, "", remain, "\n");
    else console_printf(con, "%05Xh(%.2fK)\n", remain & 0xFFFF, kilobytes(remain));
}

}  // namespace

OpResult list_components(RunContext& run, OptionContext&) {
    // The micro code take-out reads its own bytes, as the window holds them.
    ChainModel model = chain_model_build(run.image, ModelBytes::none);
    MicrocodeTakeout microcode;
    for (const ModelElement& e : model.elements) {
        if (e.kind == ModelKind::system_bios) print_head(run);
        print_row(run, e, microcode);
    }
    print_space_report(run.con, run.image.geometry, model);
    microcode_section(run, microcode);
    return {Outcome::done, false};
}
