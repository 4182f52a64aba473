// The add-in named on the command line.
#include "ops/add/operand_file.h"

#include <vector>

#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "ops/add/component_file.h"
#include "ops/add/lzh_addin.h"
#include "ops/add/payload_cut.h"
#include "ops/add/rom_check.h"
#include "ops/convert/logo_pictures.h"
#include "ops/convert/mib_convert.h"
#include "platform/files.h"

namespace {

// The option ROMs that are checked and compared with the slot components.
bool is_option_rom(int option) {
    return option == OPT_VGA || option == OPT_NCR || option == OPT_AHA || option == OPT_PCI || option == OPT_ISA;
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

// Converts or cuts a file that is no LZH member as its option and kind ask,
// packs it and loads the component.
OpResult pack_plain(RunContext& run, OptionContext& opt, const std::string& name, const std::vector<uint8_t>& bytes,
                    AddIn& addin) {
    const uint8_t* head = bytes.data();
    const size_t got = bytes.size();
    bool ok = false;
    if (opt.option_code == OPT_MIB) {
        // A name that is not free holds another's file: not removed either.
        const std::string document = run_file(run, MIB_WORK_FILE);
        if (work_name_free(run, document)) {
            ok = mib_convert(run.con, name, document) && pack(run, opt, document, &name);
            file_remove(document);
        }
    } else if (opt.option_code == OPT_QRNFLASH) {
        ok = pack(run, opt, name, nullptr);
    } else if (starts_with(head, got, "BM")) {
        BitmapPack packed = pack_bitmap(run, opt, name, name, &name);
        if (packed == BitmapPack::refused) return ADD_FAILED_WITH_BIT;
        ok = packed == BitmapPack::packed;
    } else if (starts_with(head, got, "MZ")) {
        // The load image is packed under the executable's own name; the
        // executable itself is left as it is.
        const std::string cut = run_file(run, CUT_WORK_FILE);
        if (work_name_free(run, cut)) {
            ok = executable_cut(name, cut) && pack(run, opt, cut, &name);
            file_remove(cut);
        }
    } else {
        ok = pack(run, opt, name, nullptr);
    }
    if (!ok) return no_component(run, opt.option_code, name);
    return load_packed(run, opt, name, addin);
}

// The ROM check of an option ROM on a new-format image, on its plain bytes:
// the file itself, or for an LZH add-in its unpacked member.
OpResult check_rom(RunContext& run, OptionContext& opt, const std::string& name, const LzhAddInLoad* lzh,
                   AddIn& addin) {
    Console& con = run.con;
    bool isa = opt.option_code == OPT_ISA;
    std::string plain = name;
    if (lzh && !work_name_free(run, run_file(run, UNPACK_OUTPUT))) return ADD_FAILED_WITH_BIT;
    if (lzh && lzh->rewritten) {
        // The foreign member was unpacked for its check; those are the ROM's bytes.
        plain = run_file(run, UNPACK_OUTPUT);
        if (file_write_new(plain, lzh->plain.data(), lzh->plain.size()) != FileMade::done) {
            console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", name.c_str());
            return ADD_RUN_ENDED_WITH_BIT;
        }
    } else if (lzh) {
        opt.work_name = name;
        plain = run_file(run, UNPACK_OUTPUT);
        UnpackResult unpacked = unpack_archive(run.codec, con, opt.work_name, plain);
        if (unpacked == UnpackResult::read_failed) return ADD_FAILED_WITH_BIT;
        if (unpacked != UnpackResult::done) {
            file_remove(plain);
            console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", name.c_str());
            return ADD_RUN_ENDED_WITH_BIT;
        }
    }
    bool passed = rom_check(con, plain, name, isa, addin);
    // The unpacked member is read: gone again, so that no later run finds it
    // where it cannot tell it from a file of the user's.
    if (plain != name) file_remove(plain);
    return passed ? ADD_DONE : ADD_RUN_ENDED_WITH_BIT;
}

}  // namespace

OpResult prepare_operand(RunContext& run, OptionContext& opt, const std::string& name, AddIn& addin) {
    Console& con = run.con;
    addin.name = name;
    if (refuse_unusable(run, name)) return ADD_FAILED_WITH_BIT;
    std::vector<uint8_t> bytes;
    const FileRead head = file_read_prefix(name, CHAIN_MARGIN, bytes);
    if (head == FileRead::cannot_open) {
        console_highlight_printf(con, "Can't open %s file\n", name.c_str());
        return ADD_RUN_ENDED_WITH_BIT;
    }
    if (opt.option_code == OPT_KBC) return load_kbc(run, opt.option_code, name, addin);
    // An empty file would become a component of no bytes, which no board
    // needs. (A file that fails to read is the pack's to report.)
    uint64_t length = 0;
    if (head == FileRead::done && bytes.empty() && file_size(name, length) && length == 0) {
        console_highlight_printf(con, "%s is empty; nothing added", name.c_str());
        return ADD_FAILED_WITH_BIT;
    }
    if (takes_logo(opt.option_code)) {
        if (const char* format = picture_format(bytes.data(), bytes.size())) {
            refuse_picture(con, name, format, bitmap_colours_held(run, opt), bitmap_logo_word(opt));
            return ADD_FAILED_WITH_BIT;
        }
    }
    if (opt.option_code == OPT_ISA && !read_isa_argument(run, opt)) return {Outcome::run_ended, false};

    bool member = looks_like_lzh(bytes.data(), bytes.size());
    LzhAddInLoad lzh;
    if (member) {
        lzh = lzh_addin_load(run, opt, name, addin);
        if (lzh.result == LoadResult::refused) return ADD_FAILED_WITH_BIT;
        if (lzh.result == LoadResult::missing) return no_component(run, opt.option_code, name);
        announce(run, name);
    } else {
        OpResult loaded = pack_plain(run, opt, name, bytes, addin);
        if (loaded.outcome != Outcome::done) return loaded;
    }
    if (is_option_rom(opt.option_code) && !run.image.geometry.old_format)
        return check_rom(run, opt, name, member ? &lzh : nullptr, addin);
    return ADD_DONE;
}
