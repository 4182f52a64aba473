// The add-in named on the command line.
#include "ops/add/operand_file.h"

#include <algorithm>
#include <vector>

#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "ops/add/codec_files.h"
#include "ops/add/component_file.h"
#include "ops/add/lzh_addin.h"
#include "ops/add/payload_cut.h"
#include "ops/add/rom_check.h"
#include "ops/convert/component_kinds.h"
#include "ops/convert/logo_pictures.h"
#include "ops/convert/mib_convert.h"
#include "platform/files.h"

namespace {

// What the option's kind makes of an add-in.
AddInWay add_in_way(int option) {
    const ComponentKind* kind = kind_of_option(option);
    return kind ? kind->add_in : AddInWay::sniffed;
}

// Reads the "/isa" address argument after the file name; false (after the
// message) when it is no address.
bool read_isa_argument(RunContext& run, OptionContext& opt) {
    uint16_t value = 0;
    if (opt.isa_argument && !read_isa_address(*opt.isa_argument, value)) {
        console_message(run.con, "Input parameter %s error.", opt.isa_argument->c_str());
        return false;
    }
    opt.isa_address = value;
    opt.target.load_address = value != 0 ? "40A0:0" : "40A4:0";
    opt.target.component_id = value != 0 ? ISA_FIRST : ISA_NO_ADDRESS_FIRST;
    return true;
}

// A file whose read failed is not converted or cut: what came before the
// failure is no add-in. False after the message.
bool read_whole(RunContext& run, const std::string& name, const WholeFile& file, AddIn& addin) {
    if (file.outcome != WholeRead::failed) return true;
    console_error_printf(run.con, "Can't read %s: %s\n", name.c_str(), file.error.c_str());
    addin.read_failed = true;
    return false;
}

// Converts or cuts a file that is no LZH member as its option and kind ask,
// packs it and loads the component.
OpResult pack_plain(RunContext& run, OptionContext& opt, const std::string& name, const WholeFile& file,
                    AddIn& addin) {
    const std::vector<uint8_t>& bytes = file.bytes;
    const PackSource as_read{name, &file};
    bool ok = false;
    AddInWay way = add_in_way(opt.option_code);
    if (way == AddInWay::mib) {
        // A name that is not free holds another's file: not removed either.
        const std::string document = run_file(run, MIB_WORK_FILE);
        if (work_name_free(run, document) && read_whole(run, name, file, addin)) {
            ok = mib_convert(run.con, bytes, name, document) && pack(run, opt, document, &name, addin);
            file_remove(document);
        }
    } else if (way == AddInWay::as_is) {
        ok = pack(run, opt, as_read, nullptr, addin);
    } else if (starts_with(bytes, "BM")) {
        if (read_whole(run, name, file, addin)) {
            BitmapPack packed = pack_bitmap(run, opt, bytes, name, name, &name, addin);
            // The converter's line says why: no "Not found" after it.
            if (packed == BitmapPack::refused) return ADD_FAILED_WITH_BIT;
            ok = packed == BitmapPack::packed;
        }
    } else if (starts_with(bytes, "MZ")) {
        // The load image is packed under the executable's own name; the
        // executable itself is left as it is.
        const std::string cut = run_file(run, CUT_WORK_FILE);
        if (work_name_free(run, cut) && read_whole(run, name, file, addin)) {
            ok = executable_cut(file, cut) && pack(run, opt, cut, &name, addin);
            file_remove(cut);
        }
    } else {
        ok = pack(run, opt, as_read, nullptr, addin);
    }
    if (!ok) return no_component(run, addin, opt.option_code, name);
    return load_packed(run, opt, name, addin);
}

// The ROM check of an option ROM on a new-format image, on its plain bytes:
// the file itself, or for an LZH add-in its unpacked member, which is
// written to original.tmp as the unpacker always wrote it.
OpResult check_rom(RunContext& run, OptionContext& opt, const std::string& name, const WholeFile& file,
                   const LzhAddInLoad* lzh, AddIn& addin) {
    Console& con = run.con;
    bool isa = opt.option_code == OPT_ISA;
    const std::string output = run_file(run, UNPACK_OUTPUT);
    if (lzh && !work_name_free(run, output)) return ADD_FAILED_WITH_BIT;
    const std::vector<uint8_t>* plain = &file.bytes;
    MemoryUnpack unpacked;
    if (lzh && lzh->rewritten) {
        // The foreign member was unpacked for its check; those are the ROM's bytes.
        plain = &lzh->plain;
        if (file_write_new(output, plain->data(), plain->size()) != FileMade::done) {
            console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", name.c_str());
            return ADD_RUN_ENDED_WITH_BIT;
        }
    } else if (lzh) {
        unpacked = unpack_to_file(run.codec, con, name, file.bytes.data(), file.bytes.size(), output);
        if (unpacked.result != UnpackResult::done) {
            file_remove(output);
            console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", name.c_str());
            return ADD_RUN_ENDED_WITH_BIT;
        }
        plain = &unpacked.bytes;
    }
    bool passed = rom_check(con, *plain, name, isa, addin);
    // The unpacked member is read: gone again, so that no later run finds it
    // where it cannot tell it from a file of the user's.
    if (lzh) file_remove(output);
    return passed ? ADD_DONE : ADD_RUN_ENDED_WITH_BIT;
}

}  // namespace

OpResult prepare_operand(RunContext& run, OptionContext& opt, const std::string& name, AddIn& addin) {
    Console& con = run.con;
    addin.name = name;
    bool refused = false;
    // The one read of the add-in: every step after works on these bytes.
    const WholeFile file = read_add_in(run, name, refused);
    if (refused) return ADD_FAILED_WITH_BIT;
    if (file.outcome == WholeRead::cannot_open) {
        console_highlight_printf(con, "Can't open %s file\n", name.c_str());
        return ADD_RUN_ENDED_WITH_BIT;
    }
    const std::vector<uint8_t>& bytes = file.bytes;
    if (add_in_way(opt.option_code) == AddInWay::kbc_block) return load_kbc(run, opt.option_code, name, bytes, addin);
    // An empty file would become a component of no bytes, which no board
    // needs. (A file whose read failed is said where its bytes are used.)
    if (file.outcome == WholeRead::done && bytes.empty()) {
        console_highlight_printf(con, "%s is empty; nothing added", name.c_str());
        return ADD_FAILED_WITH_BIT;
    }
    // The kind is told by the first bytes.
    const size_t head = std::min<size_t>(bytes.size(), CHAIN_MARGIN);
    if (takes_logo(opt.option_code)) {
        if (const char* format = picture_format(bytes.data(), bytes.size())) {
            refuse_picture(con, name, format, bitmap_colours_held(run, opt), bitmap_logo_word(opt));
            return ADD_FAILED_WITH_BIT;
        }
    }
    if (opt.option_code == OPT_ISA && !read_isa_argument(run, opt)) return {Outcome::run_ended, false};

    bool member = looks_like_lzh(bytes.data(), head);
    LzhAddInLoad lzh;
    if (member) {
        lzh = lzh_addin_load(run, opt, name, file, addin);
        if (lzh.result == LoadResult::refused) return ADD_FAILED_WITH_BIT;
        if (lzh.result == LoadResult::missing) return no_component(run, addin, opt.option_code, name);
        announce(run, name);
    } else {
        OpResult loaded = pack_plain(run, opt, name, file, addin);
        if (loaded.outcome != Outcome::done) return loaded;
    }
    if (is_option_rom(opt.option_code) && !run.image.geometry.old_format)
        return check_rom(run, opt, name, file, member ? &lzh : nullptr, addin);
    return ADD_DONE;
}
