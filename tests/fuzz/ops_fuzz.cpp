// Fuzz target: whole runs of the tool (adds, release, extract, "/KBC", "/d", and the micro code updates
// one by one: "/cpucode list", "add", "remove" and "extract" with --update, and the boot-block slot's modes)
// on a built image with damaged bytes, through the driver in this process.
//
// Input layout (every part optional; a short input leaves the rest as built;
// the first four parts are read by damaged_images.h):
//   [0]       layout flags: bit 0 a 256 KB image (else 128 KB), bit 1 a keyboard
//             block first in the chain (256 KB), bit 2 old format, bit 3 no
//             decompression signature, bit 4 more slot components (VGA slot
//             1 twice, 4 to 6, ISA A, C, D, 1, 3, 4), bit 5 "/err", bits 6-7
//             which components the chain holds
//   [1]       f: a stored component of f units after the first component, so
//             that the chain ends anywhere in the area and, on 256 KB, any
//             component may cross into the second half (0: none)
//   [2]       p: the number of damaged spans (p % 9)
//   p spans   [anchor][offset lo][offset hi][n] then n % 17 bytes, written at
//             the anchor's file offset plus the signed 16-bit offset (wrapping
//             round the image); anchors are the chain's elements, its end
//             marker, the system BIOS, the boot-block record and offset 0x10000
//   [1 byte]  c: c % 4 bytes of code put at the end of the compressed area
//             (of its last half), as some real images have them
//   [2 bytes] m: the length of FUZZ.ADD, an add-in file (m % 4097), then m bytes;
//             m / 4097 names files like work files: bits 0-1 the image
//             (FUZZ.BIN, bios.rom, CPUCODE.BIN, original.tmp), bit 2 the
//             add-in ROM2.BIN as bios.rom (unless the image is)
//   the rest: option groups, two bytes each: [what][which] (see command_from)
//
// Original sizes of the components the walk meets are cut to 17 bits first,
// so that no input spends seconds unpacking.
//
// Images of the later layout (see damaged_images.h) keep their own rules: the
// system BIOS never changes (G may), a changed image has G, C1 and C2 right,
// one of the flagged style is never changed, and the bytes after the chain's
// end that are not FFh never change (no run writes over them without
// --overwrite-unused).
//
// After each run: the status is 0 or 1, the image keeps its size, nothing
// outside the compressed area but the checksum bytes changes (and the boot
// block's update slot after "/cpucode add" or "remove": only when the tool
// found it writable before the run, and only to FFh bytes or the update
// added), a run of only
// listings and extracts changes nothing else at all, a changed image has its
// first checksum byte fixed and the second as right or wrong as it was (when
// its page lies outside the area), the bytes from the area's free end on
// (code at its end) never change, an edit refused for a file that holds no
// image of the family changes nothing, no temporary or extract buffer file is left,
// an add-in named like a work file on the command line keeps its bytes, and a chain
// that the independent walk found whole before the run is whole after it,
// erased behind its end, with right header sums. Build with -DOPS_FUZZ_SHOW
// to see each run's command line, answers, output and chains.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "builder.h"
#include "cli/driver.h"
#include "damaged_images.h"
#include "fuzz_target.h"
#include "image/chain_walk.h"
#include "image/image_state.h"
#include "image/microcode_entry.h"
#include "ops/microcode/boot_block_slot.h"
#include "platform/console.h"

namespace {

using namespace fuzz_images;

namespace fs = std::filesystem;

// Image names: the usual one, then names of work files, which no work file may replace.
const std::array<const char*, 4> IMAGE_NAMES = {"FUZZ.BIN", "bios.rom", "CPUCODE.BIN", "original.tmp"};
constexpr size_t MAX_GROUPS = 8;       // option groups per run, so each input stays quick
constexpr size_t MAX_ADDIN = 4096;     // bytes of FUZZ.ADD

// The files "/cpucode add" and "/cpucode FILE" take in the one-by-one
// commands (FUZZ.ADD and UCODE.BIN are add-ins too).
const std::array<const char*, 5> MICROCODE_FILES = {"UPDATE.BIN", "ICODE.BIN", "CPUCODE.EXE", "UCODE.TXT", "FUZZ.ADD"};

// An update with its size fields set (2000 bytes of data) and a body of
// zeros, so that the packer shrinks it.
Bytes sized_update(uint32_t revision, uint32_t signature, uint32_t flags) {
    Bytes u = microcode_update_of({revision, signature, flags});
    std::fill(u.begin() + 48, u.end(), 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < u.size(); i += 4)
        if (i != 16) sum += u[i] | u[i + 1] << 8 | u[i + 2] << 16 | static_cast<uint32_t>(u[i + 3]) << 24;
    const uint32_t checksum = 0u - sum;
    for (int k = 0; k < 4; ++k) u[16 + k] = static_cast<uint8_t>(checksum >> (8 * k));
    return u;
}

// Add-in files, written afresh for every input (an extract may replace one).
std::array<const char*, 10> ADDIN_NAMES = {"ROM1.BIN", "ROM2.BIN", "ISA.BIN",    "DATA.BIN", "TEXT.BIN",
                                                 "NIC.LZH",  "KBC.BIN",  "UCODE.BIN", "FUZZ.ADD", "NONE.BIN"};

// The update "/cpucode add" takes, in a file of its own so that the names
// above keep their places.
const char* const SLOT_ADDIN = "SLOT.BIN";
const Bytes& slot_update() {
    static const Bytes u = microcode_update_of({9, 0x6F6, 2});
    return u;
}

void write_addins(const Bytes& fuzz_addin) {
    static const std::array<Bytes, 8> fixed = {
        option_rom(0x1002, 0x5159, 2048, 11),
        option_rom(0x8086, 0x1229, 3072, 12),
        option_rom(0, 0, 1024, 13),
        random_bytes(1500, 14),
        text_bytes(3000),
        packed_member("NIC.LZH", option_rom(0x10EC, 0x8139, 2048, 15), 0),
        kbc_block(0x10, 4, 0xA5),
        compressible_microcode_update(9, 0x6F6, 2),
    };
    for (size_t k = 0; k < fixed.size(); ++k) write_file_bytes(ADDIN_NAMES[k], fixed[k]);
    write_file_bytes(ADDIN_NAMES[8], fuzz_addin);
    write_file_bytes(SLOT_ADDIN, slot_update());
    // ADDIN_NAMES[9] is never written: an add-in that cannot be opened.
    // The micro code files the one-by-one commands take besides FUZZ.ADD:
    // one update, an indexed component (a newer 0x633/1 than the built
    // one's, and an older one of the key of UPDATE.BIN, which then replaces
    // it in place), its default executable, and a bundle in the text form.
    static const Bytes update = sized_update(9, 0x6F6, 2);
    static const Bytes indexed = indexed_microcode_component({sized_update(8, 0x633, 1), sized_update(8, 0x6F6, 2)}, 2);
    static const Bytes executable = [] {
        Bytes exe(32 + indexed.size(), 0);  // a header of two paragraphs, then the load image
        exe[0] = 'M';
        exe[1] = 'Z';
        exe[8] = 2;
        std::copy(indexed.begin(), indexed.end(), exe.begin() + 32);
        return exe;
    }();
    static const Bytes text = [] {
        std::string t = "/* two updates */\n";
        // The second does not shrink: about 2 KB packed, which a full area lacks.
        for (const Bytes& u : {sized_update(9, 0x633, 1), microcode_update_of({3, 0x651, 4})})
            for (size_t i = 0; i < u.size(); i += 4) {
                char word[16];
                std::snprintf(word, sizeof word, "0x%08x,%s", static_cast<unsigned>(u[i] | u[i + 1] << 8 | u[i + 2] << 16 |
                                                                                 static_cast<uint32_t>(u[i + 3]) << 24),
                              i % 16 == 12 ? "\n" : " ");
                t += word;
            }
        return Bytes(t.begin(), t.end());
    }();
    write_file_bytes(MICROCODE_FILES[0], update);
    write_file_bytes(MICROCODE_FILES[1], indexed);
    write_file_bytes(MICROCODE_FILES[2], executable);
    write_file_bytes(MICROCODE_FILES[3], text);
}

// The options an add group uses, and those a release or extract uses.
const std::array<const char*, 12> ADD_OPTIONS = {"/vga", "/pci", "/isa",   "/ncr", "/oem0",  "/logo1",
                                                 "/cpucode", "/other", "/KBC", "/epa1", "/qrnflash", "/mib"};
const std::array<const char*, 10> TAKE_OPTIONS = {"/vga", "/pci", "/isa", "/ncr", "/oem0",
                                                  "/cpucode", "/logo", "/KBC", "/aha", "/oem1"};
const std::array<const char*, 5> ADDRESSES = {"C800:0", "D000:0", "0:0", "G000:0", "/d"};
// Prompt answers: slot characters, invalid ones, and extract targets, among
// them the image itself under two names (refused, so the image keeps its size).
const std::array<const char*, 14> ANSWERS = {"1", "3", "A", "b", "B", "2", "9", "#",
                                             "OUT1.BIN", "OUT2.BIN", "ROM1.BIN", "bios.rom", "FUZZ.BIN", "./FUZZ.BIN"};
constexpr size_t FIRST_NAME = 8;
constexpr size_t NAMES = ANSWERS.size() - FIRST_NAME;

// A long option onto the command line unless one of its name is there already.
void long_option_once(std::vector<std::string>& args, const std::string& option) {
    const std::string name = option.substr(0, option.find('='));
    for (const std::string& a : args)
        if (a.substr(0, a.find('=')) == name) return;
    args.push_back(option);
}

// One option group onto the command line and its answers onto standard input.
// True when the group may change the image (an add or a release). A micro
// code add or remove sets `slot_mode`, the run's one --boot-block, if unset.
bool command_from(uint8_t what, uint8_t which, std::vector<std::string>& args, std::string& answers,
                  std::string& slot_mode) {
    switch (what % 8) {
        case 0:
        case 1: {  // add a file
            const char* option = ADD_OPTIONS[which % ADD_OPTIONS.size()];
            args.push_back(option);
            if (std::strcmp(option, "/other") == 0) args.push_back(ADDRESSES[what / 8 % ADDRESSES.size()]);
            args.push_back(ADDIN_NAMES[(which / 16 + what / 8) % ADDIN_NAMES.size()]);
            if (std::strcmp(option, "/isa") == 0 && (what & 0x40)) args.push_back(ADDRESSES[what / 8 % ADDRESSES.size()]);
            return true;
        }
        case 2: {  // an add option alone: its default file
            static const std::array<const char*, 6> alone = {"/ncr", "/logo", "/cpucode", "/acpi", "/hpm", "/vsa"};
            args.push_back(alone[which % alone.size()]);
            return true;
        }
        case 3:
        case 4: {  // release or extract, with what the prompts are answered
            args.push_back(TAKE_OPTIONS[which % TAKE_OPTIONS.size()]);
            args.push_back(what % 8 == 3 ? "release" : "EXTRACT");
            answers += ANSWERS[what / 8 % ANSWERS.size()];
            answers += (what & 0x80) ? " " : "\n";
            if (what % 8 == 4) answers += std::string(ANSWERS[FIRST_NAME + which / 16 % NAMES]) + "\n";
            return what % 8 == 3;
        }
        case 5:  // a listing: "/d" or the micro code updates one by one
            if ((which & 2) && (which & 0x30)) {
                // The long options hold for every "/cpucode" group of the run (and may be given once).
                if (what & 0x08) long_option_once(args, "--older");
                if (what & 0x10) long_option_once(args, "--all-updates");
                if (what & 0x20) long_option_once(args, (what & 0x40) ? "--update=633:1" : "--update=6f6");
                args.push_back("/cpucode");
                const char* file = MICROCODE_FILES[which / 64 + (what & 0x80 ? 1 : 0)];
                switch (which & 0x30) {
                    case 0x10: args.push_back((which & 4) ? "add" : "ADD"); args.push_back(file); return true;
                    case 0x20:  // one update out, or the whole component
                        args.push_back("extract");
                        answers += std::string(ANSWERS[FIRST_NAME + which / 64 % NAMES]) + "\n";
                        return false;
                    default: args.push_back(file); return true;  // the whole component
                }
            }
            if (which & 2) {
                args.push_back("/cpucode");
                if (which & 8) {  // an edit of one update: the property checks hold for it too
                    static const std::array<const char*, 4> modes = {"auto", "keep", "write", "erase"};
                    if (slot_mode.empty()) slot_mode = std::string("--boot-block=") + modes[what / 8 % modes.size()];
                    if (what & 0x80) {
                        args.push_back("add");
                        args.push_back(SLOT_ADDIN);
                        return true;
                    }
                    args.push_back("remove");
                    args.push_back((which & 4) ? "651" : "0x672:4");
                    return true;
                }
                args.push_back((which & 4) ? "list" : "LIST");
            } else {
                args.push_back("/d");
            }
            return false;
        case 6: args.push_back("/KBC"); args.push_back((which & 1) ? "release" : "extract");
                answers += std::string(ANSWERS[FIRST_NAME + which / 16 % NAMES]) + "\n";
                return which & 1;
        default: args.push_back((which & 1) ? "notanoption" : "/d"); return false;
    }
}

// Whether the run changed nothing but what it may: the compressed area of
// each half, the two checksum bytes and the slot at `slot` (none: not it).
bool only_area_changed(const ImageGeometry& g, const Bytes& before, const Bytes& after, std::optional<uint32_t> slot) {
    std::vector<std::pair<uint32_t, uint32_t>> may = area_ranges(g);  // [from, to)
    if (g.checksum_offset) may.emplace_back(*g.checksum_offset, *g.checksum_offset + 2);
    if (slot) may.emplace_back(*slot, *slot + 2048);
    std::sort(may.begin(), may.end());
    uint32_t at = 0;
    auto same = [&](uint32_t from, uint32_t to) {
        to = std::min<uint32_t>(to, static_cast<uint32_t>(before.size()));
        return from >= to || same_bytes(before.data() + from, after.data() + from, to - from);
    };
    for (const auto& [from, to] : may) {
        if (from > at && !same(at, from)) return false;
        at = std::max(at, to);
    }
    return same(at, static_cast<uint32_t>(before.size()));
}

// The last half's bytes from the free end up to area_end, as file offsets [from, to).
std::pair<uint32_t, uint32_t> kept_range(const ImageGeometry& g) {
    uint32_t base = half_file_offset(g, last_half(g));
    return {base + free_end_of(g), base + std::min(g.area_end, WINDOW_SIZE)};
}

// Code at the end of the area: n bytes that are not 0xFF just below it.
// Returns them (none when they do not fit the image).
Bytes put_area_end_code(Bytes& image, size_t n) {
    static const uint8_t code[3] = {0xEA, 0x5B, 0xE0};
    uint32_t end = kept_range(probed(image)).second;
    if (n == 0 || end < n || end > image.size()) return {};
    std::copy(code, code + n, image.begin() + (end - n));
    return Bytes(code, code + n);
}

// The later layout's first byte from which bytes that are not FFh are no
// free space: where the tool's walk of the image stopped (its end byte, or
// the first bytes it could not read).
uint32_t later_kept_from(const Bytes& file) {
    auto image = std::make_unique<ImageState>();
    image->file = file;
    probe_image(*image);
    ChainWalk w = chain_walk_begin(*image, LISTING_WALK);
    for (int steps = 0; steps < 4096 && walking(w); ++steps) chain_walk_next(w);
    if (walking(w)) return image->geometry.later.area_end;
    return static_cast<uint32_t>(std::min<uint64_t>(w.end == WalkEnd::area_end ? w.at : w.p, image->geometry.later.area_end));
}

bool left_behind(const std::string& name) {
    return name == "FILE_BUF.BIN" || name.rfind("tarven-pack-", 0) == 0 || name.rfind(".tarven-", 0) == 0;
}

}  // namespace

TARVEN_FUZZ_TARGET(ops_fuzz) {
    Reader in{data, size};
    DamagedImage damaged = damaged_image(in);
    const uint8_t flags = damaged.flags;
    ImageLayout layout = damaged.layout;
    const Built& built = *damaged.built;
    Bytes before = damaged.bytes;
    layout.area_end_code = put_area_end_code(before, in.byte() % 4);
    const uint16_t addin_field = in.le16();
    size_t addin_size = std::min<size_t>(addin_field % (MAX_ADDIN + 1), size - std::min(size, in.at));
    const unsigned work_names = addin_field / (MAX_ADDIN + 1);
    const std::string IMAGE_NAME = IMAGE_NAMES[work_names % IMAGE_NAMES.size()];
    const bool addin_named_bios_rom = (work_names & 4) && IMAGE_NAME != "bios.rom";
    ADDIN_NAMES[1] = addin_named_bios_rom ? "bios.rom" : "ROM2.BIN";
    Bytes addin(data + in.at, data + in.at + addin_size);
    in.at += addin_size;

    std::vector<std::string> args = {"tarven"};
    if (flags & 0x20) args.push_back("/err");
    args.push_back(IMAGE_NAME);
    std::string answers, slot_mode;
    bool may_write = false;
    for (size_t g = 0; g < MAX_GROUPS && in.more(); ++g) {
        uint8_t what = in.byte();
        may_write |= command_from(what, in.byte(), args, answers, slot_mode);
    }
    if (args.size() == (flags & 0x20 ? 3u : 2u)) args.push_back("/d");
    if (!slot_mode.empty()) args.insert(args.begin() + 1, slot_mode);

    FuzzFolder folder;
    clear_folder();
    write_addins(addin);
    write_file_bytes(IMAGE_NAME, before);

    // fmemopen refuses an empty buffer; a line break is read as no answer.
    answers += "\n";
    std::FILE* stdin_text = fmemopen(answers.data(), answers.size(), "r");
    fuzz_require(stdin_text != nullptr, "standard input opens");
    std::string out, err;
    Console con = console_capture(&out, &err);
    con.in = stdin_text;
    char* no_environment[] = {nullptr};
    int status = run_tool(con, args, no_environment);
    std::fclose(stdin_text);
    // Named on the command line it is a file of the run; otherwise bios.rom is the packer's to leave.
    const bool bios_rom_named = std::find(args.begin(), args.end(), "bios.rom") != args.end();
    if (addin_named_bios_rom && bios_rom_named)
        fuzz_require(read_file_bytes("bios.rom") == option_rom(0x8086, 0x1229, 3072, 12),
                     "an add-in named like a work file keeps its bytes");

#ifdef OPS_FUZZ_SHOW
    for (const std::string& a : args) std::fprintf(stderr, "%s ", a.c_str());
    std::fprintf(stderr, "\n[stdin %s]\n--- status %d\n%s\n--- err\n%s\n", answers.c_str(), status, out.c_str(), err.c_str());
#endif
    Bytes after = read_file_bytes(IMAGE_NAME);
    // With a long option the command line is checked first: one the option
    // table refuses ends with status 2 and changes nothing.
    const bool long_option = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) == 0; });
    if (status == 2 && long_option) fuzz_require(after == before && err.rfind("tarven: ", 0) == 0, "a refused command line changes nothing");
    else fuzz_require(status == 0 || status == 1, "the status is 0 or 1");
    fuzz_require(after.size() == before.size(), "the image keeps its size");

    // An edit of a file that holds no image of the family is refused before
    // its first group.
    if (err.find(" holds no image of this family at its start (see --scan)\n") != std::string::npos)
        fuzz_require(status == 1 && after == before, "a refused edit changes nothing");

    ImageGeometry g = probed(before);
    // The slot as the tool saw it before the run: only a micro code edit may write it.
    auto before_state = std::make_unique<ImageState>();
    before_state->file = before;
    probe_image(*before_state);
    const SlotPlace slot = boot_block_slot(*before_state);
    std::optional<uint32_t> slot_at;
    // Every micro code edit may write it, by --boot-block or by its default.
    const bool microcode_edit = std::find(args.begin(), args.end(), "/cpucode") != args.end();
    // A damaged record may put the slot's place in the compressed area, whose
    // bytes the chain's edits change anyway.
    bool in_area = false;
    for (const auto& [from, to] : area_ranges(g))
        in_area |= slot.file_offset < to && from < slot.file_offset + 2048;
    if (slot.found && microcode_edit && !in_area) slot_at = static_cast<uint32_t>(slot.file_offset);
    fuzz_require(only_area_changed(g, before, after, slot_at),
                 "nothing outside the compressed area but the checksum changes");
    if (slot_at) {
        // The slot's bytes after the run, less the checksum bytes (a damaged
        // record may put them in the slot's place), which change by their rules.
        Bytes was(before.begin() + *slot_at, before.begin() + *slot_at + 2048);
        Bytes now(after.begin() + *slot_at, after.begin() + *slot_at + 2048);
        for (uint32_t at = g.checksum_offset.value_or(0); g.checksum_offset && at < *g.checksum_offset + 2; ++at)
            if (at >= *slot_at && at < *slot_at + 2048) now[at - *slot_at] = was[at - *slot_at];
        if (now != was) {
            fuzz_require(slot.writable, "only a slot that may be written changes");
            fuzz_require(now == Bytes(2048, 0xFF) || microcode_update_takeable(now.data(), now.size()),
                         "a slot changes to FFh bytes or an update");
        }
    }
    if (is_later(g)) {
        const LaterGeometry& l = g.later;
        const uint32_t bios_end = l.g_offset ? *l.g_offset : l.area_end;
        fuzz_require(same_bytes(before.data() + l.chain_start, after.data() + l.chain_start, bios_end - l.chain_start),
                     "the later layout's system BIOS never changes");
        if (l.record == RecordStyle::flagged) fuzz_require(after == before, "a flagged image is never edited");
        for (uint32_t at = later_kept_from(before); at < l.area_end; ++at)
            if (before[at] != 0xFF) fuzz_require(after[at] == before[at], "bytes after the chain's end that are not FF stay");
        if (after != before && status == 0 && g.checksum_offset) {
            const uint32_t a = *g.checksum_offset;
            auto sum = [&](uint32_t from, uint32_t to) {
                unsigned v = 0;
                for (uint32_t i = from; i < to; ++i) v += after[i];
                return static_cast<uint8_t>(v);
            };
            if (l.g_offset) fuzz_require(after[*l.g_offset] == sum(l.chain_start, *l.g_offset), "G is right after an edit");
            fuzz_require(after[a] == sum(0, a) && after[a + 1] == sum(g.page.start, a + 1), "C1 and C2 are right after an edit");
        }
    }
    if (!may_write) {
        // Listings and extracts read: at most the checksum bytes are fixed.
        Bytes same = after;
        if (g.checksum_offset)
            for (uint32_t k = 0; k < 2; ++k) same[*g.checksum_offset + k] = before[*g.checksum_offset + k];
        fuzz_require(same == before, "listings and extracts leave the image as it was");
    }
    if (after != before && status == 0 && g.checksum_offset && !is_later(g)) {
        const uint32_t a = *g.checksum_offset;
        fuzz_require(checksum_byte_matches(after, a), "a changed image has its checksum fixed");
        // Byte A + 1 sums the block the record gives; one that held is set
        // from the edited block, one that did not moves with byte A.
        const uint32_t start = g.page.start;
        const bool held = checksum_page_matches(before, a, start);
        if (held) fuzz_require(checksum_page_matches(after, a, start), "a second checksum byte that held still holds");
        bool page_in_area = false;
        for (const auto& [from, to] : area_ranges(g)) page_in_area |= from <= a && start < to;
        if (!page_in_area)
            fuzz_require(checksum_page_matches(after, a, start) == held, "the second checksum byte moves with the first");
    }
    const std::pair<uint32_t, uint32_t> kept = kept_range(g);
    if (kept.first < kept.second && kept.second <= after.size())
        fuzz_require(same_bytes(before.data() + kept.first, after.data() + kept.first, kept.second - kept.first),
                     "the bytes from the area's free end on never change");

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::current_path(ec), ec))
        fuzz_require(!left_behind(entry.path().filename().string()), "no temporary or buffer file is left");

    // The independent walk reads the layout as built: it only speaks for the
    // image when the damage left the probe's reading of the layout alone.
#ifdef OPS_FUZZ_SHOW
    for (const Bytes* b : {&before, &after}) {
        ChainCheck c = chain_of(damaged, *b, layout);
        std::fprintf(stderr, "%s: ended %d margin %d at %05X, erased after %d\n", b == &before ? "before" : "after",
                     c.ended, c.at_margin, c.end_offset, c.erased_after_end);
        for (const ChainEntry& e : c.entries)
            std::fprintf(stderr, "  %05X %s id %04X %zu bytes sum %d\n", e.file_offset, e.kbc ? "KBC" : e.name.c_str(),
                         e.component_id, e.stored.size(), e.header_sum_ok);
    }
#endif
    if (same_geometry(g, built.geometry) && whole(damaged, before, layout))
        fuzz_require(whole(damaged, after, layout), "a whole chain stays whole");
    return 0;
}
