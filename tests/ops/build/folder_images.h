// Images for the folder round trip (--extract-all, then --build): the
// inspection readers' layouts, and one with logos in the planar form.
#pragma once

#include <string>

#include "../readers/reader_images.h"
#include "builder.h"
#include "lzh/member.h"
#include "ops/convert/logo_convert.h"
#include "platform/console.h"
#include "platform/files.h"
#include "work_folder.h"

inline std::string fixture_path(const std::string& name) {
    return std::string(TARVEN_SOURCE_DIR) + "/tests/ops/fixtures/" + name;
}

// The planar form the add path makes of a fixture bitmap.
inline Bytes planar_logo(const std::string& bitmap, uint16_t reserve_epa, uint16_t reserve_black_white) {
    WorkFolder folder;
    Console con = console_capture(nullptr, nullptr);
    Bytes planar;
    if (convert_logo_bitmap(con, fixture_path(bitmap), "planar", reserve_epa, reserve_black_white))
        file_read_all("planar", planar);
    return planar;
}

// 128 KB: a logo and an EPA logo in the planar form, a logo that is not
// (raw bytes), a VGA ROM and an element whose name is the reserved base.bin.
// The logo flag leaves black and white free: the rose has 16 colours.
inline InspectImage logo_image() {
    InspectImage t;
    ImageLayout& l = t.layout;
    l.size = 0x20000;
    l.logo_flag = true;
    t.bios_data = text_bytes(0x9000);
    l.system_bios = packed_member("BIOS.BIN", t.bios_data, 0x5000);
    t.chain = {{"rose.bmp", planar_logo("rose35x23.bmp", 1, 1)},
               {"EPA.BIN", planar_logo("three20x3.bmp", 0, 0)},
               {"LOGO1.BIN", text_bytes(900)},
               {"VGA.ROM", option_rom(0x1234, 0x5678, 8192, 9)},
               {"base.bin", text_bytes(200)}};
    const uint16_t ids[] = {0x4000, 0x4002, 0x4011, 0x4080, 0x4012};
    for (size_t k = 0; k < t.chain.size(); ++k) l.chain.push_back(packed_member(t.chain[k].name, t.chain[k].data, ids[k]));
    t.image = build_image(l);
    return t;
}
