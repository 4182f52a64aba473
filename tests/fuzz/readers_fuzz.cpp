// Fuzz target: the inspection readers (--verify, --json with "/d", --verify
// --json, --extract-all=DIR) on a built image with damaged bytes, through the
// driver in this process.
//
// Input layout (every part optional; a short input leaves the rest as built):
//   [0..]     the layout flags, the fill and the damaged spans that
//             damaged_images.h reads (flag bit 5 is not read)
//   [1 byte]  the run: bits 0-1 "--verify IMAGE", "--json IMAGE /d",
//             "--verify --json IMAGE" or "IMAGE --extract-all=DIR"; bits 2-3
//             the image's name: FUZZ.BIN or that of an element the chain may
//             hold; for --extract-all bit 4 --json, bit 5 --force, bits 6-7
//             DIR: a new folder, a folder holding a file, the current folder
//             or the image itself
//   [1 byte]  a symbolic link planted in the folder holding a file: bit 0
//             plant one; bits 1-2 its name: manifest.json or that of an
//             element; bits 3-4 where it leads: the image, a file beside
//             the image, nowhere or the folder itself; bit 5 give it, and
//             the link of bits 6-7, to another user (when run as root);
//             bits 6-7 how DIR is reached: as "OUT/", as "UP" (DIR itself a
//             link to OUT), as "UP/OUT/" (a link higher up, to the current
//             folder) or as "UP/NEW" (a new folder made through a link
//             higher up, to OUT)
//   [1 byte]  after an extract into a folder of its own, the folder built
//             back with "--build=DIR --output=BUILT.BIN": bits 0-2 the
//             damage first (none, manifest bytes overwritten, the manifest
//             cut short, a listed file removed or replaced, a base.bin byte
//             changed, a stray file, the manifest replaced), then the bytes
//             it reads; bit 3 --strict, bit 4 --json, bit 5 --dry-run;
//             bits 6-7 then a file of the first folder of micro code
//             updates: none, one changed, one removed, one renamed or an
//             extra one (for 1-3 one byte more: bits 0-6 which file, bit 7
//             for 1 bytes of the input in place of one flipped byte, for 3
//             an extra file in place of the rename)
//
// Original sizes of the components the walk meets are cut to 17 bits first,
// as in ops_fuzz. Images of the later layout (see damaged_images.h) are read
// alike; one whole as built has G, C1 and C2 right (G alone in the flagged
// style) and verifies.
//
// After each run: the status is 0 or 1; the image is as it was, byte for
// byte; the current folder holds nothing new but the extract folder; under
// --json standard output is JSON documents, for --verify one whose "ok"
// agrees with the status, for "/d" one that, when the status is 1, is the
// document of a file not of the family; an extract's manifest parses and names files of
// safe, distinct names that are in DIR with the sizes it gives, and nothing
// else is new in DIR; a folder of updates in it holds the files its entry
// lists, in all the entry's size, and nothing else; the status agrees with
// the manifest's verified and left-out elements. A planted link, this user's or another's, is replaced
// or left, never followed; a link to nowhere makes nothing appear there.
// DIR reached through a link of this user's is the folder it leads to; through
// another user's, the run is refused and nothing is written anywhere. The
// harness looks at links as links (symlink_status), never through them. An image whose chain the independent walk finds whole
// and whose bytes the readers look at are as built, checksum right, verifies
// and extracts with status 0. A build's status is 0 or 1, it leaves the
// image and writes its output exactly when it succeeds; a folder extracted
// whole and untouched builds into the image. Of a folder of updates that is
// otherwise untouched: a file in it that is not listed (an extra or a
// renamed one) is refused, naming it; a changed file that is no sound
// update and none of the folder's own is refused; from an image whole as
// built, a removed file builds without --strict and is refused with it. Build with -DINSPECT_FUZZ_SHOW to see each
// run's command line and output.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "builder.h"
#include "cli/driver.h"
#include "damaged_images.h"
#include "fuzz_target.h"
#include "image/image_state.h"
#include "json_reader.h"
#include "platform/console.h"

#include <unistd.h>

namespace {

using namespace fuzz_images;

namespace fs = std::filesystem;

enum Mode { verify_text, json_listing, verify_json, extract };

// The image under names the extracted files may take too: an extract into
// the image's own folder must not replace it.
const std::array<const char*, 4> IMAGE_NAMES = {"FUZZ.BIN", "SYSTEM.BIN", "VGA1.ROM", "FILL.BIN"};
enum Folder { fresh, holding_a_file, current, the_image };
const char* const KEPT_FILE = "KEEP.TXT";
const Bytes KEPT_BYTES = {'k', 'e', 'e', 'p', '\n'};
const char* const MANIFEST = "manifest.json";
const char* const BASE = "base.bin";
const char* const BUILT = "BUILT.BIN";
// What is done to an extracted folder before it is built back.
enum FolderDamage { untouched, manifest_bytes, manifest_cut, file_removed, file_replaced, base_changed, stray_file,
                    manifest_replaced };

// The planted link: its names, where it may lead, and the file beside the image.
const std::array<const char*, 4> LINK_NAMES = {MANIFEST, "SYSTEM.BIN", "VGA1.ROM", "FILL.BIN"};
enum LinkTarget { to_image, to_outside, to_nowhere, to_folder };
const char* const OUTSIDE = "OUTSIDE.TXT";
const char* const NOWHERE = "NOWHERE";
const Bytes OUTSIDE_BYTES = {'o', 'u', 't', '\n'};

struct PlantedLink {
    bool planted = false;
    std::string name;  // in OUT
    LinkTarget target = to_image;
    bool foreign = false;  // given to another user
};

// Gives the link to another user, where this process may give it away.
bool give_away(const std::string& path) { return ::geteuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0; }

// Plants the link the byte asks for in OUT.
PlantedLink plant_link(uint8_t bits, const std::string& image_name) {
    PlantedLink link;
    if (!(bits & 1)) return link;
    link.planted = true;
    link.name = LINK_NAMES[bits >> 1 & 3];
    link.target = static_cast<LinkTarget>(bits >> 3 & 3);
    const std::array<std::string, 4> targets = {"../" + image_name, std::string("../") + OUTSIDE,
                                                std::string("../") + NOWHERE, "."};
    std::string path = std::string("OUT/") + link.name;
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_symlink(targets[link.target], path, ec);
    link.foreign = (bits & 0x20) && give_away(path);
    return link;
}

// How DIR is reached when it is the folder holding a file.
enum Reach { directly, as_link, link_higher_up, new_through_link };
const char* const UP = "UP";

struct DirLink {
    Reach reach = directly;
    std::string dir;   // DIR as given
    std::string real;  // the folder it leads to
    bool foreign = false;
};

// The link the byte's bits 6-7 ask for, planted in the current folder.
DirLink reach_dir(uint8_t bits) {
    DirLink d;
    d.reach = static_cast<Reach>(bits >> 6);
    static const std::array<const char*, 4> DIRS = {"OUT/", "UP", "UP/OUT/", "UP/NEW"};
    static const std::array<const char*, 4> REAL = {"OUT", "OUT", "OUT", "OUT/NEW"};
    d.dir = DIRS[d.reach];
    d.real = REAL[d.reach];
    if (d.reach == directly) return d;
    std::error_code ec;
    fs::create_symlink(d.reach == link_higher_up ? "." : "OUT", UP, ec);
    d.foreign = (bits & 0x20) && give_away(UP);
    return d;
}

// Bytes a reader looks at: the compressed area of each half with a
// header's reach past its end, and the system BIOS member.
constexpr uint32_t HEADER_REACH = 2 + 255;

HARNESS_LOOP bool reads_as_built(const Bytes& image, const Bytes& built, const ImageGeometry& g, size_t bios_size) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges = area_ranges(g);
    for (auto& r : ranges) r.second += HEADER_REACH;
    ranges.emplace_back(g.boot_base, g.boot_base + static_cast<uint32_t>(std::max<size_t>(bios_size, HEADER_REACH)));
    for (auto [from, to] : ranges) {
        to = std::min<uint32_t>(to, static_cast<uint32_t>(image.size()));
        if (from < to && !same_bytes(image.data() + from, built.data() + from, to - from)) return false;
    }
    return true;
}

std::string fold_case(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    return names;
}

bool is_in(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A folder of updates the manifest lists, with its files in order.
struct UpdateFolder {
    std::string name;
    std::vector<std::string> files;
};

// What an extract-all run left in DIR's manifest.
struct Manifest {
    bool present = false;
    std::string text;
    std::vector<std::string> files;  // in DIR: the elements' files and folders, boot-block-update.bin
    std::vector<UpdateFolder> folders;
    bool every_file_verified = true;
    bool none_left_out = true;
};

Manifest read_manifest(const fs::path& dir, const std::string& image_name, bool into_current) {
    Manifest m;
    fs::path path = dir / MANIFEST;
    std::error_code ec;
    // A link at the name (one planted and left) is no manifest the run wrote.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return m;
    m.present = true;
    Bytes bytes = read_file_bytes(path.string());
    m.text.assign(bytes.begin(), bytes.end());
    JsonValue doc;
    try {
        doc = json_document(m.text);
        std::set<std::string> folded = {MANIFEST, BASE};
        for (const JsonValue& f : doc["files"].items) {
            const std::string& name = f["file"].str();
            fuzz_require(!name.empty() && name.find_first_of("/\\") == std::string::npos && name[0] != '.',
                         "a manifest file name has no path separator and no leading dot");
            fuzz_require(folded.insert(fold_case(name)).second, "manifest file names differ, case ignored");
            fuzz_require(!(into_current && name == image_name), "no extracted file is the image");
            fs::path file = dir / name;
            m.files.push_back(name);
            if (f.has("updates")) {
                fuzz_require(f["form"].str() == "updates", "only a folder of updates lists updates");
                fuzz_require(fs::is_directory(fs::symlink_status(file, ec)), "a folder of updates is a folder in DIR");
                UpdateFolder held{name, {}};
                std::set<std::string> parts;
                uint64_t size = 0;
                for (const JsonValue& u : f["updates"].items) {
                    const std::string& part = u.str();
                    fuzz_require(!part.empty() && part.find_first_of("/\\") == std::string::npos && part[0] != '.',
                                 "an update's file name has no path separator and no leading dot");
                    fuzz_require(parts.insert(fold_case(part)).second, "a folder's update names differ, case ignored");
                    fuzz_require(fs::is_regular_file(fs::symlink_status(file / part, ec)), "every update listed is in its folder");
                    fuzz_require(fs::file_size(file / part, ec) == 2048, "every update file is 2048 bytes");
                    size += 2048;
                    held.files.push_back(part);
                }
                fuzz_require(!held.files.empty() && size == static_cast<uint64_t>(f["size"].num()),
                             "a folder's updates make up the element's size");
                for (const std::string& there : entries_of(file))
                    fuzz_require(is_in(held.files, there), "a folder of updates holds nothing but its updates");
                m.folders.push_back(held);
                if (!f["verified"].truth()) m.every_file_verified = false;
                continue;
            }
            fuzz_require(fs::is_regular_file(fs::symlink_status(file, ec)), "every file the manifest names is in DIR");
            // A logo written as a bitmap has the bitmap's size, not the element's.
            fuzz_require((f.has("form") && f["form"].is_null() == false && f["form"].str() == "bitmap") || fs::file_size(file, ec) == static_cast<uint64_t>(f["size"].num()),
                         "every extracted file has the manifest's size");
            if (!f["verified"].truth()) m.every_file_verified = false;
        }
        m.none_left_out = doc["left_out"].size() == 0;
        if (doc.has("boot_block_update")) {
            fuzz_require(doc["boot_block_update"]["file"].str() == "boot-block-update.bin", "the slot's file has its name");
            fs::path slot = dir / "boot-block-update.bin";
            fuzz_require(fs::is_regular_file(fs::symlink_status(slot, ec)) && fs::file_size(slot, ec) == 2048,
                         "the slot's update is a 2048-byte file in DIR");
            fuzz_require(folded.insert("boot-block-update.bin").second, "the slot's file is no element's");
            m.files.push_back("boot-block-update.bin");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz_require(false, "DIR/manifest.json is a manifest");
    }
    return m;
}

// One 2048-byte update an add takes: header version 1, sizes of 2048 bytes,
// words summing to 0.
bool sound_update(const Bytes& u) {
    if (u.size() != 2048) return false;
    auto word = [&](size_t at) { return uint32_t{u[at]} | uint32_t{u[at + 1]} << 8 | uint32_t{u[at + 2]} << 16 | uint32_t{u[at + 3]} << 24; };
    uint32_t sum = 0;
    for (size_t at = 0; at < u.size(); at += 4) sum += word(at);
    return word(0) == 1 && (word(28) == 0 || word(32) == 2048) && sum == 0;
}

size_t documents_in(const std::string& out) {
    try {
        return json_documents(out).size();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz_require(false, "standard output is JSON documents");
    }
    return 0;
}

bool verify_ok(const std::string& out) {
    try {
        return json_document(out)["ok"].truth();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz_require(false, "--verify --json writes one document with \"ok\"");
    }
    return false;
}

}  // namespace

TARVEN_FUZZ_TARGET(readers_fuzz) {
    Reader in{data, size};
    DamagedImage damaged = damaged_image(in);
    const ImageLayout& layout = damaged.layout;
    const Built& built = *damaged.built;
    const Bytes& before = damaged.bytes;

    uint8_t run = in.byte();
    auto mode = static_cast<Mode>(run & 3);
    const std::string image_name = IMAGE_NAMES[run >> 2 & 3];
    bool json = mode == json_listing || mode == verify_json || (mode == extract && (run & 0x10));
    bool force = mode == extract && (run & 0x20);
    auto folder = static_cast<Folder>(run >> 6);
    static const std::array<std::string, 4> DIRS = {"OUT", "OUT/", ".", ""};
    std::string dir = folder == the_image ? image_name : DIRS[folder];

    FuzzFolder scratch;
    clear_folder();
    write_file_bytes(image_name, before);
    if (mode == extract && folder == holding_a_file) {
        std::error_code ec;
        fs::create_directory("OUT", ec);
        write_file_bytes(std::string("OUT/") + KEPT_FILE, KEPT_BYTES);
    }

    PlantedLink link;
    DirLink reached;
    if (mode == extract && folder == holding_a_file) {
        write_file_bytes(OUTSIDE, OUTSIDE_BYTES);
        uint8_t bits = in.byte();
        link = plant_link(bits, image_name);
        reached = reach_dir(bits);
        dir = reached.dir;
    }
    // Where the files go: the folder DIR leads to; through another user's link, nowhere.
    const std::string real_dir = folder == holding_a_file ? reached.real : dir;
    const bool refused_link = reached.foreign;
    // The folder the files go into holds the kept file (a new one made through a link does not).
    const bool used_folder = folder == holding_a_file && reached.reach != new_through_link;

    std::vector<std::string> args = {"tarven"};
    switch (mode) {
        case verify_text: args.insert(args.end(), {"--verify", image_name}); break;
        case json_listing: args.insert(args.end(), {"--json", image_name, "/d"}); break;
        case verify_json: args.insert(args.end(), {"--verify", "--json", image_name}); break;
        case extract:
            args.insert(args.end(), {image_name, "--extract-all=" + dir});
            if (run & 0x10) args.push_back("--json");
            if (force) args.push_back("--force");
            break;
    }

    std::string out, err;
    Console con = console_capture(&out, &err);
    char* no_environment[] = {nullptr};
    int status = run_tool(con, args, no_environment);

#ifdef INSPECT_FUZZ_SHOW
    for (const std::string& a : args) std::fprintf(stderr, "%s ", a.c_str());
    std::fprintf(stderr, "\n--- status %d\n%s\n--- err\n%s\n", status, out.c_str(), err.c_str());
#endif
    fuzz_require(status == 0 || status == 1, "the status is 0 or 1");
    fuzz_require(read_file_bytes(image_name) == before, "the image is as it was");

    Manifest manifest;
    bool extracts_into_folder = mode == extract && folder != the_image;
    if (refused_link) {
        fuzz_require(status == 1, "DIR reached through another user's link refuses the run");
        std::error_code ec;
        fuzz_require(!fs::exists(fs::symlink_status("OUT/NEW", ec)), "a refused link makes no folder where it leads");
    }
    // A used folder without --force is refused: a manifest's name there is a planted link's.
    bool used_folder_refused = mode == extract && used_folder && !force;
    if (used_folder_refused) fuzz_require(status == 1, "a used folder without --force refuses the run");
    if (extracts_into_folder && !used_folder_refused && !refused_link)
        manifest = read_manifest(real_dir, image_name, folder == current);

    // Nothing new in the current folder but DIR, nor in DIR but what the manifest names.
    for (const std::string& name : entries_of(".")) {
        bool allowed = name == image_name || (extracts_into_folder && folder != current && name == "OUT") ||
                       (folder == holding_a_file && (name == OUTSIDE || (reached.reach != directly && name == UP))) ||
                       (folder == current && extracts_into_folder &&
                        (name == MANIFEST || name == BASE || is_in(manifest.files, name)));
        fuzz_require(allowed, "nothing is left in the current folder but the image and DIR");
    }
    if (extracts_into_folder && folder != current) {
        for (const std::string& name : entries_of(real_dir)) {
            bool kept = used_folder && (name == KEPT_FILE || (link.planted && name == link.name));
            fuzz_require(kept || name == MANIFEST || name == BASE || is_in(manifest.files, name),
                         "nothing is new in DIR but what the manifest names");
        }
        if (folder == holding_a_file && reached.reach == new_through_link) {
            for (const std::string& name : entries_of("OUT"))
                fuzz_require(name == KEPT_FILE || (link.planted && name == link.name) || (!refused_link && name == "NEW"),
                             "a folder made through a link is the only thing new where the link leads");
        }
        if (folder == holding_a_file && !is_in(manifest.files, KEPT_FILE))
            fuzz_require(read_file_bytes(std::string("OUT/") + KEPT_FILE) == KEPT_BYTES,
                         "a file in DIR that the manifest does not name is kept");
    }

    if (link.planted) {
        fuzz_require(!fs::exists(NOWHERE), "a link to nothing makes nothing there");
        fuzz_require(read_file_bytes(OUTSIDE) == OUTSIDE_BYTES, "a link is never followed");
        std::error_code ec;
        fs::file_status st = fs::symlink_status(std::string("OUT/") + link.name, ec);
        fuzz_require(fs::is_symlink(st) || fs::is_regular_file(st), "a link stays or is replaced by a file");
    }

    if (json) {
        size_t documents = documents_in(out);
        if (mode == verify_json)
            fuzz_require(verify_ok(out) == (status == 0), "--verify --json: \"ok\" agrees with the status");
        if (mode == json_listing) fuzz_require(documents == 1, "--json /d writes one document");
        // It fails only for a file that holds no image of the family, with --verify --json's document for it.
        if (mode == json_listing && status == 1 && documents == 1) {
            JsonValue doc = json_document(out);
            fuzz_require(doc.has("family") && !doc["family"].truth(), "--json /d fails only for a file not of the family");
        }
        if (mode == extract && manifest.present)
            fuzz_require(out == manifest.text, "--json: the manifest on standard output");
    }
    if (manifest.present)
        fuzz_require((status == 0) == (manifest.every_file_verified && manifest.none_left_out),
                     "the status agrees with the manifest");

    // The readers look at the area, the system BIOS member and the checksum:
    // when these are as built the result is the built image's.
    ImageGeometry g = probed(before);
    // The later layout's G too (its C1 and C2 are byte A and A + 1).
    bool g_right = !is_later(g) || !g.later.g_offset || before == built.image ||
                   [&] {
                       unsigned v = 0;
                       for (uint32_t i = g.later.chain_start; i < *g.later.g_offset; ++i) v += before[i];
                       return before[*g.later.g_offset] == static_cast<uint8_t>(v);
                   }();
    bool as_built = same_geometry(g, built.geometry) && whole(damaged, before, layout) && g_right &&
                    (!g.checksum_offset || (checksum_byte_matches(before, *g.checksum_offset) &&
                                             checksum_page_matches(before, *g.checksum_offset, g.page.start))) &&
                    reads_as_built(before, built.image, g, layout.system_bios.size());
#ifdef INSPECT_FUZZ_SHOW
    std::fprintf(stderr, "--- whole as built: %s\n", as_built ? "yes" : "no");
#endif
    // A board boots only an image with the record and the decompression block.
    bool bootable = (g.checksum_offset || is_later(g)) && g.has_decompression_block;
    bool must_succeed = ((mode == verify_text || mode == verify_json) && bootable) ||
                        (mode == extract && !refused_link &&
                         (folder == fresh || reached.reach == new_through_link || (force && folder != the_image)));
    if (as_built && must_succeed) fuzz_require(status == 0, "an image whole as built verifies and extracts");

    // The folder built back, after damage to it.
    bool builds = extracts_into_folder && folder != current && manifest.present && in.more();
    if (!builds) return 0;
    uint8_t how = in.byte();
    auto damage = static_cast<FolderDamage>(how & 7);
    std::string target = std::string(dir.back() == '/' ? dir : dir + "/");
    switch (damage) {
        case untouched: break;
        case manifest_bytes: {
            Bytes text(manifest.text.begin(), manifest.text.end());
            for (int n = in.byte() % 8; n > 0 && !text.empty(); --n) {
                size_t at = in.le16() % text.size();
                for (int k = in.byte() % 8; k > 0 && at < text.size(); --k) text[at++] = in.byte();
            }
            write_file_bytes(target + MANIFEST, text);
            break;
        }
        case manifest_cut:
            write_file_bytes(target + MANIFEST, Bytes(manifest.text.begin(), manifest.text.begin() + in.le16() % manifest.text.size()));
            break;
        case file_removed:
        case file_replaced:
            if (!manifest.files.empty()) {
                std::string name = target + manifest.files[in.byte() % manifest.files.size()];
                std::error_code ec;
                fs::remove_all(name, ec);
                if (damage == file_replaced) {
                    Bytes bytes;
                    for (int n = in.le16() % 4096; n > 0 && in.more(); --n) bytes.push_back(in.byte());
                    write_file_bytes(name, bytes);
                }
            }
            break;
        case base_changed: {
            Bytes base = read_file_bytes(target + BASE);
            if (!base.empty()) base[in.le16() % base.size()] ^= 0x40;
            write_file_bytes(target + BASE, base);
            break;
        }
        case stray_file: write_file_bytes(target + "NOTES.TXT", KEPT_BYTES); break;
        case manifest_replaced: {
            Bytes text;
            for (int n = in.le16() % 2048; n > 0 && in.more(); --n) text.push_back(in.byte());
            write_file_bytes(target + MANIFEST, text);
            break;
        }
    }
    // A file of the first folder of updates.
    enum UpdateDamage { no_update_damage, update_changed, update_removed, update_renamed_or_extra };
    auto update_damage = static_cast<UpdateDamage>(how >> 6);
    bool update_refused = false;     // the build must refuse, naming `update_named`
    bool update_dropped = false;     // a listed update is gone
    std::string update_named;
    const bool update_touched = update_damage != no_update_damage && !manifest.folders.empty() && damage == untouched;
    if (update_touched) {
        const UpdateFolder& held = manifest.folders[0];
        const std::string folder_path = target + held.name + "/";
        uint8_t which = in.byte();
        const std::string& file = held.files[(which & 0x7F) % held.files.size()];
        std::error_code ec;
        switch (update_damage) {
        case no_update_damage: break;
        case update_changed: {
            std::vector<Bytes> own;
            for (const std::string& f : held.files) own.push_back(read_file_bytes(folder_path + f));
            Bytes bytes = read_file_bytes(folder_path + file);
            if (which & 0x80) {
                bytes.clear();
                for (int n = in.le16() % 4096; n > 0 && in.more(); --n) bytes.push_back(in.byte());
            } else if (!bytes.empty()) {
                bytes[in.le16() % bytes.size()] ^= 0x40;
            }
            write_file_bytes(folder_path + file, bytes);
            update_refused = !sound_update(bytes) && std::find(own.begin(), own.end(), bytes) == own.end();
            update_named = file;
            break;
        }
        case update_removed:
            fs::remove(folder_path + file, ec);
            update_dropped = true;
            break;
        case update_renamed_or_extra:
            update_named = which & 0x80 ? "extra.bin" : "renamed.bin";
            if (which & 0x80) fs::copy_file(folder_path + file, folder_path + update_named, ec);
            else fs::rename(folder_path + file, folder_path + update_named, ec);
            update_refused = true;
            break;
        }
    }
    bool dry = how & 0x20;
    std::vector<std::string> build_args = {"tarven", "--build=" + dir, "--output=" + std::string(BUILT)};
    if (how & 0x08) build_args.push_back("--strict");
    if (how & 0x10) build_args.push_back("--json");
    if (dry) build_args.push_back("--dry-run");
    std::string build_out, build_err;
    Console build_con = console_capture(&build_out, &build_err);
    int built_status = run_tool(build_con, build_args, no_environment);
#ifdef INSPECT_FUZZ_SHOW
    std::fprintf(stderr, "--- build (damage %d) status %d\n%s\n--- err\n%s\n", damage, built_status, build_out.c_str(),
                 build_err.c_str());
#endif
    fuzz_require(built_status == 0 || built_status == 1, "a build's status is 0 or 1");
    fuzz_require(read_file_bytes(image_name) == before, "a build leaves the image as it was");
    std::error_code ec;
    bool written = fs::exists(BUILT, ec);
    fuzz_require(written == (built_status == 0 && !dry), "the output is written exactly when the build succeeds");
    if (built_status == 1) fuzz_require(!build_err.empty(), "a refused build says why");
    // Under --strict the file a used folder held is a stray file: refused.
    bool strict_stray = (how & 0x08) && used_folder;
    // A link planted in the folder may stay (another user's, not replaced), and the build refuses it.
    bool stray_link = used_folder && link.planted;
    bool folder_as_extracted = damage == untouched && status == 0 && !strict_stray && !stray_link;
    if (folder_as_extracted && !dry && !update_touched)
        fuzz_require(built_status == 0 && read_file_bytes(BUILT) == before,
                     "a folder extracted whole and untouched builds into the image");
    if (folder_as_extracted && update_refused)
        fuzz_require(built_status == 1 && build_err.find(update_named) != std::string::npos,
                     "an update file that is not listed, or not an update, is refused by name");
    // A flagged record's image builds only untouched: its checksum rule is not known.
    const bool editable = !(is_later(g) && g.later.record == RecordStyle::flagged);
    if (folder_as_extracted && update_dropped && as_built && editable)
        fuzz_require(built_status == ((how & 0x08) ? 1 : 0), "a removed update builds, and fails --strict");
    for (const std::string& name : entries_of("."))
        fuzz_require(name == image_name || name == "OUT" || name == BUILT || name == OUTSIDE || (reached.reach != directly && name == UP),
                     "a build leaves nothing but its output");
    return 0;
}
