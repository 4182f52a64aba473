// The micro code component's folder of updates as whole runs: --extract-all
// writes one file per update and the boot-block slot's update beside them;
// --build joins the listed files in order and gives what /cpucode add,
// remove and release give; what is no clean run of updates stays one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "common/sha256.h"
#include "folder_images.h"
#include "json_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t MICROCODE_ID = 0x4001;
const char* const FOLDER = "CPUCODE.BIN.d";

struct Named {
    MicrocodeFields fields;
    const char* file;  // its name in the folder
};

// Two keys of sound updates, two updates whose names would be equal, dates
// that are no day of the calendar, a damaged update.
const std::vector<Named>& updates() {
    static const std::vector<Named> u = {
        {{0x40, 0x650, 0x01, 0x01012024}, "cpu00650_plat01_ver00000040_2024-01-01.bin"},
        {{0x2E, 0x6B1, 0x20, 0x12312003}, "cpu006b1_plat20_ver0000002e_2003-12-31.bin"},
        {{0x40, 0x650, 0x01, 0x01012024, 1, 2048, 2000, false, false, 1}, "cpu00650_plat01_ver00000040_2024-01-01~1.bin"},
        {{0x11, 0x10676, 0x11, 0x13452024}, "cpu10676_plat11_ver00000011_13452024.bin"},
        {{0x12, 0x10677, 0x04, 0x02292023}, "cpu10677_plat04_ver00000012_02292023.bin"},
        {{0x13, 0x686, 0x02, 0x02292000, 1, 2048, 2000, true}, "cpu00686_plat02_ver00000013_2000-02-29.bin"},
    };
    return u;
}

Bytes update_bytes(size_t k) { return microcode_update_of(updates()[k].fields); }

Bytes all_updates() {
    std::vector<Bytes> parts;
    for (size_t k = 0; k < updates().size(); ++k) parts.push_back(update_bytes(k));
    return joined_updates(parts);
}

const Bytes& slot_update() {
    static const Bytes u = microcode_update_of({0x45, 0x686, 0x02, 0x02292000});
    return u;
}

// 256 KB: the micro code component between two others, the slot holding an update.
ImageLayout microcode_layout(const Bytes& component, std::vector<Bytes> slot = {slot_update()}) {
    ImageLayout l;
    l.system_bios = packed_member("SYSTEM.BIN", text_bytes(0x9000), 0x5000);
    l.chain = {packed_member("VGA.ROM", option_rom(0x1234, 0x5678, 8192, 9), 0x4080),
               packed_member("CPUCODE.BIN", component, MICROCODE_ID),
               stored_member("OEM0.BIN", text_bytes(3000), 0x4012)};
    l.boot_microcode = std::move(slot);
    return l;
}

// The image extracted into "tree", with the runs on it and on a copy of it.
struct Tree {
    Bytes image;
    InspectRun r;
    std::string tree;
    explicit Tree(Bytes built) : image(std::move(built)), r(image), tree(r.dir.file("tree")) {
        ToolRun run = r.run({r.name, "--extract-all=tree"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    std::string in_folder(const std::string& file) const { return tree + "/" + FOLDER + "/" + file; }
    JsonValue manifest() const {
        Bytes b = read_file_bytes(tree + "/manifest.json");
        return json_document(std::string(b.begin(), b.end()));
    }
    void set_manifest(const std::string& from, const std::string& to) {
        Bytes b = read_file_bytes(tree + "/manifest.json");
        std::string text(b.begin(), b.end());
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        write_file_bytes(tree + "/manifest.json", Bytes(text.begin(), text.end()));
    }
    ToolRun build(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--build=tree", "--output=new.bin"};
        args.insert(args.end(), extra.begin(), extra.end());
        return r.run(args);
    }
    Bytes built() const { return read_file_bytes(r.dir.file("new.bin")); }
    bool built_exists() const { return fs::exists(r.dir.file("new.bin")); }
    // The same edit by the tool's own options, on a copy of the image.
    Bytes equivalent(const std::vector<std::string>& args) {
        write_file_bytes(r.dir.file("eq.bin"), image);
        std::vector<std::string> full = {"eq.bin"};
        full.insert(full.end(), args.begin(), args.end());
        ToolRun run = r.run(full);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return read_file_bytes(r.dir.file("eq.bin"));
    }
};

// The manifest entry of the micro code component.
JsonValue microcode_entry(const JsonValue& m) {
    for (const JsonValue& f : m["files"].items)
        if (f.has("id") && !f["id"].is_null() && f["id"].num() == MICROCODE_ID) return f;
    throw std::runtime_error("no micro code entry");
}

TEST(MicrocodeFolder, ExtractAllWritesEachUpdateAndTheManifestListsThemInOrder) {
    Tree t(build_image(microcode_layout(all_updates())));
    JsonValue e = microcode_entry(t.manifest());
    EXPECT_EQ(e["file"].str(), FOLDER);
    EXPECT_EQ(e["form"].str(), "updates");
    EXPECT_TRUE(e["arguments"].is_null());  // a folder is no file an option takes
    const Bytes all = all_updates();
    EXPECT_EQ(e["size"].num(), static_cast<int64_t>(all.size()));
    EXPECT_EQ(e["sha256"].str(), sha256_hex(all.data(), all.size()));
    ASSERT_EQ(e["updates"].size(), updates().size());
    for (size_t k = 0; k < updates().size(); ++k) {
        SCOPED_TRACE(updates()[k].file);
        EXPECT_EQ(e["updates"][k].str(), updates()[k].file);
        // The damaged one too: every byte of the component is in a file.
        EXPECT_EQ(read_file_bytes(t.in_folder(updates()[k].file)), update_bytes(k));
    }
    size_t there = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(t.tree + "/" + FOLDER)) ++there;
    EXPECT_EQ(there, updates().size());

    // The slot's update beside them, with where it lies.
    JsonValue slot = t.manifest()["boot_block_update"];
    EXPECT_EQ(slot["file"].str(), "boot-block-update.bin");
    const int64_t at = slot["file_offset"].num();
    EXPECT_EQ(read_file_bytes(t.tree + "/boot-block-update.bin"), slot_update());
    EXPECT_EQ(Bytes(t.image.begin() + at, t.image.begin() + at + 2048), slot_update());
}

TEST(MicrocodeFolder, AnUntouchedFolderBuildsBaseBin) {
    Tree t(build_image(microcode_layout(all_updates())));
    ToolRun run = t.build({"--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    JsonValue summary = json_document(run.out);
    EXPECT_TRUE(summary["identical"].truth());
    EXPECT_EQ(summary["boot_block_slot"].str(), "kept");
    EXPECT_EQ(t.built(), t.image);
}

// A file replaced by a newer update of its key, or a new key listed last,
// builds what "/cpucode add" of that update gives.
TEST(MicrocodeFolder, AnEditedFolderBuildsWhatCpucodeAddGives) {
    const std::vector<Bytes> plain = {update_bytes(0), update_bytes(1), update_bytes(3)};
    const Bytes newer = microcode_update_of({0x30, 0x6B1, 0x20, 0x02022004});
    const Bytes other = microcode_update_of({0x07, 0x6A0, 0x10, 0x03032005});
    struct Case {
        const char* what;
        std::function<void(Tree&)> edit;
        Bytes added;
    };
    const std::vector<Case> cases = {
        {"a file replaced in place",
         [&](Tree& t) { write_file_bytes(t.in_folder(updates()[1].file), newer); }, newer},
        {"a new file listed last",
         [&](Tree& t) {
             write_file_bytes(t.in_folder("new.bin"), other);
             t.set_manifest(std::string("\"") + updates()[3].file + "\"]",
                            std::string("\"") + updates()[3].file + "\",\"new.bin\"]");
         },
         other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(build_image(microcode_layout(joined_updates(plain))));
        c.edit(t);
        ToolRun run = t.build();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("3 kept, 1 packed, 0 added, 0 removed;"), std::string::npos) << run.out;
        write_file_bytes(t.r.dir.file("UPDATE.BIN"), c.added);
        EXPECT_EQ(t.built(), t.equivalent({"/cpucode", "add", "UPDATE.BIN"}));
    }
}

// A newer update listed after the one of its key: the board takes the first
// only, so the build warns naming both files (refused under --strict); a
// damaged update of the key before them, which the board skips, is not named.
TEST(MicrocodeFolder, TwoFilesOfOneKeyAreWarnedOf) {
    const std::string first = updates()[0].file, last = updates()[3].file;
    MicrocodeFields damaged{0x50, 0x650, 0x01};
    damaged.bad_checksum = true;
    const std::string warning = "tree/CPUCODE.BIN.d: " + first +
                                " (rev 0x40) and newer.bin (rev 0x45) hold one key; the board takes the first";
    for (bool damaged_first : {false, true}) {
        SCOPED_TRACE(damaged_first ? "after a damaged one of the key" : "one newer");
        std::vector<Bytes> plain = {update_bytes(0), update_bytes(1), update_bytes(3)};
        if (damaged_first) plain.insert(plain.begin(), microcode_update_of(damaged));
        Tree t(build_image(microcode_layout(joined_updates(plain))));
        write_file_bytes(t.in_folder("newer.bin"), microcode_update_of({0x45, 0x650, 0x01}));
        t.set_manifest("\"" + last + "\"]", "\"" + last + "\",\"newer.bin\"]");

        ToolRun strict = t.build({"--strict"});
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find(warning + "; nothing is built (--strict)\n"), std::string::npos) << strict.err;
        EXPECT_FALSE(t.built_exists());

        ToolRun run = t.build();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, warning + "\n");
        EXPECT_TRUE(t.built_exists());
    }
}

// A removed file drops its update, as "/cpucode remove" of its key does;
// with every file gone the component is released; --strict refuses both.
TEST(MicrocodeFolder, RemovedFilesDropTheirUpdates) {
    const std::vector<Bytes> plain = {update_bytes(0), update_bytes(1), update_bytes(3)};
    {
        Tree t(build_image(microcode_layout(joined_updates(plain))));
        fs::remove(t.in_folder(updates()[1].file));
        ToolRun strict = t.build({"--strict"});
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find(std::string(updates()[1].file) + " is listed in manifest.json but missing from the folder; nothing is built (--strict)"),
                  std::string::npos) << strict.err;
        EXPECT_FALSE(t.built_exists());
        ToolRun run = t.build({"--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        JsonValue summary = json_document(run.out);
        ASSERT_EQ(summary["dropped"].size(), 1u);
        EXPECT_EQ(summary["dropped"][0].str(), std::string(FOLDER) + "/" + updates()[1].file);
        EXPECT_EQ(t.built(), t.equivalent({"/cpucode", "remove", "6B1"}));
        EXPECT_NE(t.build().out.find("left out of its component\n"), std::string::npos);
    }
    {
        Tree t(build_image(microcode_layout(joined_updates(plain))));
        for (size_t k : {0, 1, 3}) fs::remove(t.in_folder(updates()[k].file));
        ToolRun run = t.build();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string(FOLDER) + ": none of its files is left, released\n"), std::string::npos) << run.out;
        EXPECT_EQ(t.built(), t.equivalent({"/cpucode", "release"}));
    }
}

// What the folder can't be built from is refused by name, nothing written.
TEST(MicrocodeFolder, FoldersThatCantBeJoinedAreRefused) {
    const std::string first = updates()[0].file, second = updates()[1].file;
    struct Case {
        const char* what;
        std::function<void(Tree&)> damage;
        std::string message;
    };
    Bytes bad = update_bytes(1);
    bad[200] ^= 1;
    const std::vector<Case> cases = {
        {"a file that is not listed",
         [](Tree& t) { write_file_bytes(t.in_folder("extra.bin"), update_bytes(4)); },
         "tree/CPUCODE.BIN.d/extra.bin is in the folder but not in manifest.json's \"updates\" of CPUCODE.BIN.d; nothing is built (list it there or remove it)\n"},
        {"a file renamed", [&](Tree& t) { fs::rename(t.in_folder(first), t.in_folder("renamed.bin")); },
         "tree/CPUCODE.BIN.d/renamed.bin is in the folder but not in manifest.json's"},
        {"an update whose checksum is now bad", [&](Tree& t) { write_file_bytes(t.in_folder(second), bad); },
         "tree/CPUCODE.BIN.d/" + second + ": its checksum is bad (its words do not sum to 0)\n"},
        {"a file of another size", [&](Tree& t) { write_file_bytes(t.in_folder(second), Bytes(100, 1)); },
         "tree/CPUCODE.BIN.d/" + second + ": 100 bytes; each file holds one 2048-byte micro code update\n"},
        {"the folder replaced by a file",
         [](Tree& t) {
             fs::remove_all(t.tree + "/" + FOLDER);
             write_file_bytes(t.tree + "/" + FOLDER, all_updates());
         },
         "tree/CPUCODE.BIN.d is not a folder\n"},
        // Read beneath the folder as its other files are: no link out, no FIFO.
        {"an update file a link out of the folder",
         [&](Tree& t) {
             write_file_bytes(t.r.dir.file("outside.bin"), update_bytes(1));
             fs::remove(t.in_folder(second));
             fs::create_symlink("../../outside.bin", t.in_folder(second));
         },
         "tree/CPUCODE.BIN.d/" + second + " is a symbolic link that leads out of tree\n"},
        {"an update file a FIFO",
         [&](Tree& t) {
             fs::remove(t.in_folder(second));
             ASSERT_EQ(::mkfifo(t.in_folder(second).c_str(), 0600), 0);
         },
         "tree/CPUCODE.BIN.d/" + second + " is not a regular file\n"},
        {"the folder a link out",
         [](Tree& t) {
             fs::rename(t.tree + "/" + FOLDER, t.r.dir.file("elsewhere"));
             fs::create_symlink("../elsewhere", t.tree + "/" + FOLDER);
         },
         "tree/CPUCODE.BIN.d is a symbolic link that leads out of tree\n"},
        {"a name listed twice", [&](Tree& t) { t.set_manifest("\"" + second + "\"", "\"" + first + "\""); },
         "is listed twice ([0])"},
        {"a name that is no plain name", [&](Tree& t) { t.set_manifest("\"" + second + "\"", "\"../base.bin\""); },
         "\"../base.bin\" is no plain file name of the folder"},
        {"a changed slot update with a bad checksum",
         [&](Tree& t) { write_file_bytes(t.tree + "/boot-block-update.bin", bad); },
         "tree/boot-block-update.bin: its checksum is bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(build_image(microcode_layout(joined_updates({update_bytes(0), update_bytes(1), update_bytes(3)}))));
        c.damage(t);
        ToolRun run = t.build();
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(t.built_exists());
    }
}

// Extracted again with --force: a file left in the folder of updates that is
// none of them is named (the build would refuse it), never removed; a file
// standing at the folder's name is no folder to write into.
TEST(MicrocodeFolder, AForcedExtractIntoAFilledFolder) {
    Tree t(build_image(microcode_layout(all_updates())));
    write_file_bytes(t.in_folder("mine.bin"), Bytes(10, 1));
    ToolRun again = t.r.run({t.r.name, "--extract-all=tree", "--force"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("tree/CPUCODE.BIN.d/mine.bin is none of the files this extract wrote; --build refuses tree/CPUCODE.BIN.d while it is there\n"),
              std::string::npos) << again.err;
    EXPECT_EQ(read_file_bytes(t.in_folder("mine.bin")), Bytes(10, 1));

    fs::remove_all(t.tree + "/" + FOLDER);
    write_file_bytes(t.tree + "/" + FOLDER, Bytes(10, 1));
    ToolRun blocked = t.r.run({t.r.name, "--extract-all=tree", "--force"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("tree/CPUCODE.BIN.d is not written: it is not a folder\n"), std::string::npos) << blocked.err;
    EXPECT_EQ(read_file_bytes(t.tree + "/" + FOLDER), Bytes(10, 1));
}

// A forced extract writes the folder of updates by the folder's rules: a
// link at the folder's name, or at an update's, is replaced and never
// followed; a FIFO at an update's name is refused and left as it is.
TEST(MicrocodeFolder, AForcedExtractReplacesLinksAndRefusesFifos) {
    Tree t(build_image(microcode_layout(all_updates())));
    const std::string first = microcode_entry(t.manifest())["updates"][0].str();
    const std::string second = microcode_entry(t.manifest())["updates"][1].str();
    const Bytes first_bytes = read_file_bytes(t.in_folder(first));
    ASSERT_EQ(::mkdir(t.r.dir.file("elsewhere").c_str(), 0700), 0);
    write_file_bytes(t.r.dir.file("outside.bin"), Bytes(10, 1));

    fs::remove_all(t.tree + "/" + FOLDER);
    fs::create_symlink("../elsewhere", t.tree + "/" + FOLDER);
    ToolRun relinked = t.r.run({t.r.name, "--extract-all=tree", "--force"});
    EXPECT_EQ(relinked.status, 0) << relinked.err;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.tree + "/" + FOLDER)));
    EXPECT_EQ(read_file_bytes(t.in_folder(first)), first_bytes);
    EXPECT_TRUE(fs::is_empty(t.r.dir.file("elsewhere")));

    fs::remove(t.in_folder(first));
    fs::create_symlink("../../outside.bin", t.in_folder(first));
    fs::remove(t.in_folder(second));
    ASSERT_EQ(::mkfifo(t.in_folder(second).c_str(), 0600), 0);
    ToolRun planted = t.r.run({t.r.name, "--extract-all=tree", "--force"});
    EXPECT_EQ(planted.status, 1);
    EXPECT_NE(planted.err.find("tree/" + std::string(FOLDER) + "/" + second + " is not written: it is not a regular file"),
              std::string::npos) << planted.err;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(t.in_folder(second))));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.in_folder(first))));
    EXPECT_EQ(read_file_bytes(t.in_folder(first)), first_bytes);
    EXPECT_EQ(read_file_bytes(t.r.dir.file("outside.bin")), Bytes(10, 1));
}

// An image named like the slot's file, extracted into its own folder, is
// never written over: the slot's file is then neither written nor listed,
// and the folder builds the image back.
TEST(MicrocodeFolder, AnImageNamedLikeTheSlotsFileStays) {
    const Bytes image = build_image(microcode_layout(all_updates()));
    InspectRun r(image);
    ASSERT_EQ(::mkdir(r.dir.file("tree").c_str(), 0700), 0);
    write_file_bytes(r.dir.file("tree/boot-block-update.bin"), image);
    ToolRun run = r.run({"tree/boot-block-update.bin", "--extract-all=tree", "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file_bytes(r.dir.file("tree/boot-block-update.bin")), image);
    Bytes m = read_file_bytes(r.dir.file("tree/manifest.json"));
    EXPECT_FALSE(json_document(std::string(m.begin(), m.end())).has("boot_block_update"));
    ToolRun built = r.run({"--build=tree", "--output=new.bin"});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(read_file_bytes(r.dir.file("new.bin")), image);
}

// Micro code that is no clean run of updates is one file, as it is, and
// builds back: an indexed table, bytes after the last update, a short entry.
TEST(MicrocodeFolder, WhatIsNoPlainRunOfUpdatesStaysRaw) {
    Bytes tail = joined_updates({update_bytes(0), update_bytes(1)});
    tail.insert(tail.end(), 16, 0x00);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"indexed", indexed_microcode_component({update_bytes(0), update_bytes(1)}, 2)},
        {"a tail after the last update", tail},
        {"an entry that is no update", joined_updates({update_bytes(0), Bytes(2048, 0xFF)})},
    };
    for (const auto& [what, component] : cases) {
        SCOPED_TRACE(what);
        Tree t(build_image(microcode_layout(component)));
        JsonValue e = microcode_entry(t.manifest());
        EXPECT_EQ(e["file"].str(), "CPUCODE.BIN");
        EXPECT_EQ(e["form"].str(), "raw");
        EXPECT_FALSE(e.has("updates"));
        EXPECT_EQ(read_file_bytes(t.tree + "/CPUCODE.BIN"), component);
        ToolRun run = t.build();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(t.built(), t.image);
    }
}

// The slot's file: none when the slot holds no update; an unchanged one
// leaves the slot alone while the chain is edited; a missing one too (with
// a word, and refused under --strict); a changed one is written where the
// slot may be written, else the build is refused rather than drop the edit.
TEST(MicrocodeFolder, TheBootBlockSlotsUpdate) {
    {
        SCOPED_TRACE("an empty slot");
        Tree t(build_image(microcode_layout(all_updates(), {})));
        EXPECT_FALSE(fs::exists(t.tree + "/boot-block-update.bin"));
        EXPECT_FALSE(t.manifest().has("boot_block_update"));
    }
    const Bytes image = build_image(microcode_layout(all_updates()));
    const int64_t at = [&] { Tree t(image); return t.manifest()["boot_block_update"]["file_offset"].num(); }();
    auto slot_of = [&](const Bytes& b) { return Bytes(b.begin() + at, b.begin() + at + 2048); };
    {
        SCOPED_TRACE("unchanged, another file edited");
        Tree t(image);
        write_file_bytes(t.tree + "/OEM0.BIN", text_bytes(2000));
        write_file_bytes(t.r.dir.file("OEM0.BIN"), text_bytes(2000));
        ToolRun run = t.build();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(slot_of(t.built()), slot_update());
        EXPECT_EQ(t.built(), t.equivalent({"/oem0", "release", "/oem0", "OEM0.BIN"}));
    }
    {
        SCOPED_TRACE("missing");
        Tree t(image);
        fs::remove(t.tree + "/boot-block-update.bin");
        EXPECT_EQ(t.build({"--strict"}).status, 1);
        ToolRun run = t.build({"--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(json_document(run.out)["boot_block_slot"].str(), "missing");
        EXPECT_EQ(t.built(), image);
        EXPECT_NE(t.build().out.find("boot-block-update.bin: missing from the folder; the boot-block slot stays as"),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("changed");
        Tree t(image);
        const Bytes newer = microcode_update_of({0x46, 0x686, 0x02, 0x03012000});
        write_file_bytes(t.tree + "/boot-block-update.bin", newer);
        ToolRun run = t.build({"--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(json_document(run.out)["boot_block_slot"].str(), "written");
        Bytes expected = image;
        std::copy(newer.begin(), newer.end(), expected.begin() + at);
        EXPECT_EQ(t.built(), expected);  // the slot alone: neither checksum byte sums it
    }
    {
        SCOPED_TRACE("changed, the slot below the checksum bytes");
        ImageLayout l = microcode_layout(all_updates());
        l.microcode_table = 0xB800;
        Tree t(build_image(l));
        ASSERT_TRUE(fs::exists(t.tree + "/boot-block-update.bin"));
        write_file_bytes(t.tree + "/boot-block-update.bin", microcode_update_of({0x46, 0x686, 0x02, 0x03012000}));
        ToolRun run = t.build();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("boot-block-update.bin changed, but the boot-block slot at file offset 3A800h may not "
                               "be written: it lies below the checksum bytes; nothing written\n"),
                  std::string::npos) << run.err;
        EXPECT_FALSE(t.built_exists());
    }
}

// The later layout keeps its micro code component the same way; its slot
// is left alone.
TEST(MicrocodeFolder, TheLaterLayoutsComponentToo) {
    LaterLayout l;
    l.system_bios = later_system_bios();
    l.chain = {packed_member("CPUCODE.BIN", joined_updates({update_bytes(0), update_bytes(1)}), MICROCODE_ID)};
    Tree t(build_later_image(l));
    JsonValue m = t.manifest();
    EXPECT_EQ(microcode_entry(m)["form"].str(), "updates");
    EXPECT_FALSE(m.has("boot_block_update"));
    ToolRun untouched = t.build();
    ASSERT_EQ(untouched.status, 0) << untouched.err;
    EXPECT_EQ(t.built(), t.image);

    const Bytes newer = microcode_update_of({0x30, 0x6B1, 0x20, 0x02022004});
    write_file_bytes(t.in_folder(updates()[1].file), newer);
    ToolRun run = t.build();
    ASSERT_EQ(run.status, 0) << run.err;
    write_file_bytes(t.r.dir.file("UPDATE.BIN"), newer);
    EXPECT_EQ(t.built(), t.equivalent({"/cpucode", "add", "UPDATE.BIN"}));
}

}  // namespace
