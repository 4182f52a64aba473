// --extract-all as a whole process: every element's bytes against the
// originals the image was built from (slot families, a component crossing
// the halves, the keyboard block, duplicate and unsafe names), the manifest,
// the folder rules and a damaged element left out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "reader_images.h"
#include "json_reader.h"
#include "lzh/member.h"
#include "ops/readers/add_back.h"
#include "ops/readers/safe_names.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExtractAll, EveryElementMatchesItsOriginalAndTheManifestSaysHowToAddItBack) {
    InspectImage t = two_half_image();
    InspectRun r(t.image);
    ToolRun run = r.run({r.name, "--extract-all=out/all"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("12 of 12 elements extracted into out/all\n"), std::string::npos) << run.out;
    EXPECT_EQ(r.now(), t.image);
    // Only the image and the new folder: no work file.
    EXPECT_EQ(names_in(r.dir.path), (std::vector<std::string>{"img.bin", "out"}));

    // File name, contents, the option that adds it back and its address.
    struct Expect {
        std::string file;
        Bytes data;
        const char* option;
        const char* address;
    };
    const std::vector<Expect> expected = {
        {"SYSTEM.BIN", t.bios_data, nullptr, nullptr},
        {"component-1.bin", t.layout.kbc, "/KBC", nullptr},
        {"vga.rom", t.chain[0].data, "/vga", nullptr},
        {"VGA~1.ROM", t.chain[1].data, "/vga", nullptr},  // names differing in case only collide
        {"nic.rom", t.chain[2].data, "/pci", nullptr},
        {"isa.rom", t.chain[3].data, "/isa", "C800:0"},
        {"isa2.rom", t.chain[4].data, "/isa", nullptr},
        {"cpu.bin.d", t.chain[5].data, "/cpucode", nullptr},  // a folder of its updates
        {"_._etc__pa_ss\"wd", t.chain[6].data, "/other", "9000:10"},
        {"component-9.bin", t.chain[7].data, "/oem0", nullptr},
        {"big.bin", t.chain[8].data, "/oem1", nullptr},
        {"vga~2.rom", t.chain[9].data, "/oem2", nullptr},
    };
    std::string folder = r.dir.file("out/all");
    JsonValue manifest = json_document(std::string(reinterpret_cast<const char*>(read_file_bytes(folder + "/manifest.json").data()),
                                                   read_file_bytes(folder + "/manifest.json").size()));
    const JsonValue& files = manifest["files"];
    ASSERT_EQ(files.size(), expected.size());
    EXPECT_EQ(manifest["left_out"].size(), 0u);
    for (size_t k = 0; k < expected.size(); ++k) {
        const Expect& x = expected[k];
        const JsonValue& f = files[k];
        SCOPED_TRACE(x.file);
        EXPECT_EQ(f["file"].str(), x.file);
        Bytes written;
        if (f.has("updates"))
            for (const JsonValue& u : f["updates"].items) {
                Bytes part = read_file_bytes(folder + "/" + x.file + "/" + u.str());
                written.insert(written.end(), part.begin(), part.end());
            }
        else
            written = read_file_bytes(folder + "/" + x.file);
        EXPECT_EQ(written, x.data);
        EXPECT_EQ(f["index"].num(), static_cast<int64_t>(k));
        EXPECT_TRUE(f["verified"].truth());
        EXPECT_EQ(f["size"].num(), static_cast<int64_t>(x.data.size()));
        if (x.option) EXPECT_EQ(f["option"].str(), x.option);
        else EXPECT_TRUE(f["option"].is_null());
        if (x.address) EXPECT_EQ(f["address"].str(), x.address);
        else EXPECT_TRUE(f["address"].is_null());
        if (k >= 2) {
            EXPECT_EQ(f["crc16"].num(), reference_crc16(x.data));
            EXPECT_EQ(f["name"].str(), t.chain[k - 2].name);
        }
    }
    EXPECT_EQ(files[8]["item"].str(), "Other(9000:0010)");
    EXPECT_EQ(files[8]["load_offset"].num(), 0x10);
    EXPECT_EQ(files[8]["arguments"][1].str(), "9000:10");  // "/other ADDRESS FILE"
    EXPECT_EQ(files[5]["arguments"][2].str(), "C800:0");   // "/isa FILE ADDRESS"
    EXPECT_EQ(files[7]["form"].str(), "updates");
    EXPECT_EQ(files[7]["updates"].size(), 2u);
    // Besides the elements: the image itself, the boot-block slot's update and the manifest.
    EXPECT_EQ(names_in(folder).size(), expected.size() + 3);
    EXPECT_EQ(read_file_bytes(folder + "/boot-block-update.bin"), t.layout.boot_microcode[0]);
    EXPECT_EQ(read_file_bytes(folder + "/base.bin"), t.image);
}

// DIR is made where it is missing, its parents too, as given: with a
// trailing slash, and through a link of one's own on the way.
TEST(ExtractAll, DirIsMadeWithItsParents) {
    InspectImage t = one_half_image();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b/c", "a/b/c"}, {"d/", "d"}, {"e/f/", "e/f"}, {"own/g/h", "real/g/h"}};
    for (const auto& [dir, lands] : cases) {
        SCOPED_TRACE(dir);
        InspectRun r(t.image);
        fs::create_directory(r.dir.file("real"));
        fs::create_symlink("real", r.dir.file("own"));
        ToolRun run = r.run({r.name, "--extract-all=" + dir});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file_bytes(r.dir.file(lands + "/oem.bin")), t.chain[1].data);
        EXPECT_EQ(read_file_bytes(r.dir.file(lands + "/base.bin")), t.image);
        EXPECT_TRUE(fs::is_regular_file(r.dir.file(lands + "/manifest.json")));
    }
}

TEST(ExtractAll, AFolderInUseIsRefusedUnlessForced) {
    InspectImage t = one_half_image();
    InspectRun r(t.image);
    fs::create_directory(r.dir.file("out"));
    write_file_bytes(r.dir.file("out/keep.txt"), Bytes{'k'});
    ToolRun refused = r.run({"--extract-all", "out", r.name});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("out already holds files"), std::string::npos) << refused.err;
    EXPECT_EQ(names_in(r.dir.file("out")), std::vector<std::string>{"keep.txt"});

    ToolRun forced = r.run({"--force", "--extract-all=out", r.name});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The logo's bytes are no bitmap: written under ".bin", not its ".bmp".
    EXPECT_EQ(names_in(r.dir.file("out")),
              (std::vector<std::string>{"BIOS128.BIN", "base.bin", "keep.txt", "logo.bin", "manifest.json", "oem.bin"}));
    EXPECT_EQ(read_file_bytes(r.dir.file("out/oem.bin")), t.chain[1].data);

    // Forced into the image's own folder, an element named like the image does not replace it.
    ImageLayout named = t.layout;
    named.chain.push_back(stored_member("img.bin", text_bytes(100), 0x4016));
    Bytes image = build_image(named);
    write_file_bytes(r.dir.file(r.name), image);
    EXPECT_EQ(r.run({"--force", "--extract-all=.", r.name}).status, 0);
    EXPECT_EQ(r.now(), image);
    EXPECT_EQ(read_file_bytes(r.dir.file("img~1.bin")), text_bytes(100));

    write_file_bytes(r.dir.file("plain"), Bytes{'p'});
    EXPECT_EQ(r.run({"--extract-all=plain", r.name}).status, 1);
    ToolRun other = r.run({"--extract-all=x", r.name, "/d"});
    EXPECT_EQ(other.status, 2);
    EXPECT_FALSE(fs::exists(r.dir.file("x")));
}

// Forced into a folder extracted before, a file that already holds its
// bytes and is a plain new file of the running user stays as it is (the
// same file); any other is replaced by a new file of the running user.
TEST(ExtractAll, AFileThatAlreadyHoldsItsBytesStays) {
    InspectImage t = one_half_image();
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;  // on out/oem.bin
        bool stays;
    };
    const std::vector<Case> cases = {
        {"untouched", [](const std::string&) {}, true},
        {"other bytes of the same size",
         [&](const std::string& path) {
             Bytes b = t.chain[1].data;
             b[7] ^= 1;
             write_file_bytes(path, b);
         },
         false},
        {"another mode", [](const std::string& path) { ::chmod(path.c_str(), 0600); }, false},
        {"a second name", [](const std::string& path) { ASSERT_EQ(::link(path.c_str(), (path + ".2").c_str()), 0); }, false},
        {"another user's", [](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0); }, false},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "another user's" && ::geteuid() != 0) continue;  // only root can give a file away
        SCOPED_TRACE(c.what);
        InspectRun r(t.image);
        ASSERT_EQ(r.run({r.name, "--extract-all=out"}).status, 0);
        const std::string path = r.dir.file("out/oem.bin");
        c.change(path);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ToolRun run = r.run({"--force", "--extract-all=out", r.name});
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.stays);
        EXPECT_EQ(read_file_bytes(path), t.chain[1].data);
        EXPECT_EQ(after.st_uid, ::geteuid());
        mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(after.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(after.st_nlink, 1u);
    }
}

// Forced into a used folder, what stands at a name is never written into: a
// manifest name that can't be written refuses the run before any file is
// written (the folder is never left without its manifest), and a FIFO at an
// element's name is refused without waiting for a reader.
TEST(ExtractAll, SpecialFilesInAForcedFolderAreNeverWrittenInto) {
    InspectImage t = one_half_image();
    InspectRun r(t.image);
    fs::create_directory(r.dir.file("out"));
    fs::create_directory(r.dir.file("out/manifest.json"));
    ToolRun refused = r.run({"--force", "--extract-all=out", r.name});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("out/manifest.json can't be written: it is not a regular file; nothing is extracted"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(names_in(r.dir.file("out")), std::vector<std::string>{"manifest.json"});

    fs::remove(r.dir.file("out/manifest.json"));
    ASSERT_EQ(::mkfifo(r.dir.file("out/oem.bin").c_str(), 0600), 0);
    ToolRun fifo = r.run({"--force", "--extract-all=out", r.name});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_NE(fifo.err.find("out/oem.bin is not written: it is not a regular file"), std::string::npos) << fifo.err;
    EXPECT_TRUE(fs::is_fifo(r.dir.file("out/oem.bin")));
    EXPECT_TRUE(fs::exists(r.dir.file("out/manifest.json")));
}

TEST(ExtractAll, AnElementThatDoesNotUnpackIsLeftOutAndTheOthersWritten) {
    InspectImage t = two_half_image();
    ChainCheck c = check_chain(t.image, t.layout);
    Bytes image = t.image;
    // A stored member whose header claims a byte more than it holds can't be unpacked (row 5).
    const ChainEntry& isa = c.entries[4];
    put_le32(image.data() + isa.file_offset + 11, le32(image.data() + isa.file_offset + 11) + 1);
    image[isa.file_offset + 1] = static_cast<uint8_t>(image[isa.file_offset + 1] + 1);  // keeps the header sum right
    // A stored member with a changed byte comes out, but does not verify (row 3).
    const ChainEntry& vga = c.entries[2];
    image[vga.file_offset + vga.stored[0] + 2 + 10] ^= 0x01;
    InspectRun r(image);
    ToolRun run = r.run({"--json", "--extract-all=out", r.name});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Element 5 (ISA ROM[A]) is left out: data does not unpack: Can't read"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Element 3 (VGA ROM[2]) written to VGA~1.ROM does not verify: crc "), std::string::npos)
        << run.err;
    JsonValue manifest = json_document(run.out);  // with --json the manifest is printed too
    ASSERT_EQ(manifest["files"].size(), 11u);
    EXPECT_FALSE(manifest["files"][3]["verified"].truth());
    EXPECT_TRUE(manifest["files"][4]["verified"].truth());
    ASSERT_EQ(manifest["left_out"].size(), 1u);
    EXPECT_EQ(manifest["left_out"][0]["index"].num(), 5);
    EXPECT_EQ(read_file_bytes(r.dir.file("out/big.bin")), t.chain[8].data);
    EXPECT_FALSE(fs::exists(r.dir.file("out/isa.rom")));
    EXPECT_EQ(r.now(), image);
}

// Every manifest's arguments, run in the element's folder on a copy of the
// image built without that element, put the element's bytes back; names the
// command line would read as a keyword or an option included.
TEST(ExtractAll, ManifestArgumentsReplay) {
    ImageLayout keywords;
    keywords.system_bios = packed_member("SYSTEM.BIN", text_bytes(0x9000), 0x5000);
    std::vector<BuiltElement> keyword_chain = {{"release", option_rom(0x1234, 0x1111, 8192, 1)},
                                               {"Extract", option_rom(0x8086, 0x100E, 4096, 3)},
                                               {"--force", text_bytes(3000)},
                                               {"-h", text_bytes(700)},
                                               {"/vga", text_bytes(900)}};
    const uint16_t ids[] = {0x4080, 0x4086, 0x4012, 0x9000, 0x4013};
    for (size_t k = 0; k < keyword_chain.size(); ++k)
        keywords.chain.push_back(stored_member(keyword_chain[k].name, keyword_chain[k].data, ids[k], k == 3 ? 0x10 : 0));
    InspectImage kinds = two_half_image();
    const std::vector<std::pair<ImageLayout, std::vector<BuiltElement>>> images = {{keywords, keyword_chain},
                                                                                   {kinds.layout, kinds.chain}};
    for (const auto& [layout, chain] : images) {
        InspectRun r(build_image(layout));
        ASSERT_EQ(r.run({"--extract-all=out", r.name}).status, 0);
        std::string folder = r.dir.file("out");
        JsonValue manifest = json_document(
            [&] { Bytes b = read_file_bytes(folder + "/manifest.json"); return std::string(b.begin(), b.end()); }());
        size_t replayed = 0;
        for (size_t k = 0; k < manifest["files"].size(); ++k) {
            const JsonValue& f = manifest["files"][k];
            // The chain's components; the system BIOS and the keyboard block
            // stay, and a folder of updates is no file to add.
            if (f.has("updates")) ++replayed;
            if (f["arguments"].is_null() || f["id"].is_null()) continue;
            size_t at = static_cast<size_t>(f["index"].num()) - (layout.kbc.empty() ? 1 : 2);
            SCOPED_TRACE(f["file"].str());
            ImageLayout without = layout;
            without.chain.erase(without.chain.begin() + static_cast<long>(at));
            write_file_bytes(r.dir.file("copy.bin"), build_image(without));
            std::vector<std::string> args = {"../copy.bin"};
            for (size_t a = 0; a < f["arguments"].size(); ++a) args.push_back(f["arguments"][a].str());
            ToolRun back = run_tool_process(TARVEN_BINARY, folder, args);
            EXPECT_EQ(back.status, 0) << back.out << back.err;
            bool found = false;
            for (const ChainEntry& e : check_chain(read_file_bytes(r.dir.file("copy.bin")), without).entries)
                found = found || (e.component_id == f["id"].num() && unpack_member_bytes(e.stored) == chain[at].data);
            EXPECT_TRUE(found) << back.out;
            ++replayed;
        }
        EXPECT_EQ(replayed, chain.size());
    }
}

// Elements of the same names whose bytes depend on the seed.
Bytes same_names_image(uint32_t seed) {
    ImageLayout l;
    l.system_bios = stored_member("SYSTEM.BIN", random_bytes(0x6000, seed), 0x5000);
    for (uint16_t k = 0; k < 6; ++k)
        l.chain.push_back(stored_member("e" + std::to_string(k) + ".bin", random_bytes(0x3000, seed * 10 + k), 0x4012 + k));
    return build_image(l);
}

// Every file the manifest names holds the bytes it says; returns its image name.
std::string manifest_matches_files(const std::string& folder) {
    Bytes text = read_file_bytes(folder + "/manifest.json");
    JsonValue manifest = json_document(std::string(text.begin(), text.end()));
    for (size_t k = 0; k < manifest["files"].size(); ++k) {
        const JsonValue& f = manifest["files"][k];
        Bytes data = read_file_bytes(folder + "/" + f["file"].str());
        EXPECT_EQ(static_cast<int64_t>(data.size()), f["size"].num()) << f["file"].str();
        if (!f["crc16"].is_null()) {
            EXPECT_EQ(reference_crc16(data), f["crc16"].num()) << f["file"].str();
        }
    }
    return manifest["image"].str();
}

TEST(ExtractAll, TwoRunsIntoOneNewFolderNeverMixTheirFiles) {
    ScratchDir dir;
    write_file_bytes(dir.file("a.bin"), same_names_image(1));
    write_file_bytes(dir.file("b.bin"), same_names_image(2));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        bool force = round % 2 == 1;
        const std::string out = "out" + std::to_string(round);
        ToolRun a, b;
        auto run = [&](const char* image) {
            std::vector<std::string> args = {"--extract-all=" + out, image};
            if (force) args.insert(args.begin(), "--force");
            return run_tool_process(TARVEN_BINARY, dir.path, args);
        };
        std::thread first([&] { a = run("a.bin"); });
        std::thread second([&] { b = run("b.bin"); });
        first.join();
        second.join();
        std::string image = manifest_matches_files(dir.file(out));
        if (force) {
            // One after the other: the later one's files under its manifest.
            EXPECT_EQ(a.status + b.status, 0) << a.err << b.err;
        } else {
            // The later one finds the folder used.
            ASSERT_EQ(a.status + b.status, 1) << a.err << b.err;
            const ToolRun& refused = a.status == 1 ? a : b;
            EXPECT_NE(refused.err.find(out + " already holds files"), std::string::npos) << refused.err;
            EXPECT_EQ(image, a.status == 0 ? "a.bin" : "b.bin");
            EXPECT_EQ(names_in(dir.file(out)).size(), 9u);  // with base.bin
        }
    }
}

TEST(ExtractAll, AFolderHeldByAnotherRunIsWaitedForThenRefused) {
    InspectRun r(one_half_image().image);
    fs::create_directory(r.dir.file("out"));
    int fd = ::open(r.dir.file("out").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Let go after 1.5 s: the run says that it waits, then extracts.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::flock(fd, LOCK_UN);
    });
    ToolRun waited = r.run({"--extract-all=out", r.name});
    release.join();
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(waited.err, "waiting for another tarven run on out...\n");

    // Held past the wait: refused, nothing written.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ToolRun refused = r.run({"--force", "--extract-all=out", r.name});
    ::close(fd);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "waiting for another tarven run on out...\nout is being written by another tarven run\n");
}

// A run killed at any moment leaves no cut file under a name of the folder:
// each file is written under a temporary (hidden) name and renamed whole,
// the manifest last, so a folder without a manifest is plainly unfinished.
TEST(ExtractAll, AKilledRunLeavesNoCutFile) {
    InspectImage t = two_half_image();
    InspectRun r(t.image);
    ASSERT_EQ(r.run({r.name, "--extract-all=whole", "--quiet"}).status, 0);
    const std::string whole = r.dir.file("whole");
    const std::vector<std::string> all = names_in(whole);
    // What a killed run left: whole files only, and a manifest only with all of them.
    auto check = [&](const std::string& out) {
        std::vector<std::string> left;
        for (const std::string& name : names_in(out))
            if (name[0] != '.') left.push_back(name);
        for (const std::string& name : left) {
            Bytes expected = read_file_bytes(whole + "/" + name);
            if (name == "manifest.json") {
                // It names its folder.
                std::string text(expected.begin(), expected.end());
                const std::string folder = "\"folder\":\"";
                text.replace(text.find(folder + "whole\""), folder.size() + 6, folder + fs::path(out).filename().string() + "\"");
                expected.assign(text.begin(), text.end());
            }
            EXPECT_EQ(read_file_bytes(out + "/" + name), expected) << name << " is cut";
        }
        if (std::find(left.begin(), left.end(), "manifest.json") != left.end()) {
            EXPECT_EQ(left, all);
        }
    };

    {
        SCOPED_TRACE("a file size limit: killed in the write of base.bin");
        // 32 KB, below any image: SIGXFSZ in the first large write.
        ToolRun run = run_tool_process("/bin/sh", r.dir.path,
                                       {"-c", std::string("ulimit -c 0; ulimit -f 64; exec ") + TARVEN_BINARY + " " +
                                                  r.name + " --extract-all=limited --quiet"});
        EXPECT_NE(run.status, 0);
        check(r.dir.file("limited"));
        EXPECT_FALSE(fs::exists(r.dir.file("limited/base.bin")));
    }

    if (!strace_works()) {
        std::printf("strace can't trace here: the kills at each write are not tried\n");
        return;
    }
    // Killed at its first write, its second, ... until a run comes through.
    bool finished = false;
    for (int n = 1; n < 200 && !finished; ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        const std::string out = "killed" + std::to_string(n);
        ToolRun run = run_traced(TARVEN_BINARY, r.dir.path, {"-e", "inject=write:signal=KILL:when=" + std::to_string(n)},
                                 {r.name, "--extract-all=" + out, "--quiet"});
        finished = run.status == 0;
        if (fs::exists(r.dir.file(out))) check(r.dir.file(out));
    }
    EXPECT_TRUE(finished);
}

TEST(ExtractAll, SafeAndUniqueNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"VGA.ROM", "VGA.ROM"},
        {"../../etc/passwd", "_._.__etc_passwd"},
        {"a\\b/c", "a_b_c"},
        {".hidden", "_hidden"},
        {"..", "_."},
        {"a..b", "a._b"},
        {std::string("n\x01\x7f\xe9", 4), "n___"},
        {"", "component-7.bin"},
    };
    for (const auto& [stored, safe] : cases) EXPECT_EQ(safe_file_name(stored, 7), safe) << stored;

    NameSet names;
    names.taken.push_back("manifest.json");
    EXPECT_EQ(unique_file_name(names, "Manifest.JSON"), "Manifest~1.JSON");
    EXPECT_EQ(unique_file_name(names, "vga.rom"), "vga.rom");
    EXPECT_EQ(unique_file_name(names, "VGA.ROM"), "VGA~1.ROM");
    EXPECT_EQ(unique_file_name(names, "vga~1.rom"), "vga~1~1.rom");
    EXPECT_EQ(unique_file_name(names, "vga.rom"), "vga~2.rom");
    EXPECT_EQ(unique_file_name(names, "README"), "README");
    EXPECT_EQ(unique_file_name(names, "README"), "README~1");
}

TEST(ExtractAll, OptionThatAddsAnElementBack) {
    struct Case {
        bool old_format;
        uint16_t id, load_offset;
        const char* option;
        const char* address;
    };
    const std::vector<Case> cases = {
        {false, 0x4080, 0, "/vga", ""},       {false, 0x4085, 0, "/vga", ""},
        {false, 0x4086, 0, "/pci", ""},       {false, 0x409F, 0, "/pci", ""},
        {false, 0x40A1, 0xD000, "/isa", "D000:0"}, {false, 0x40A6, 0, "/isa", ""},
        {false, 0x4003, 0, "/acpi", ""},      {false, 0x4026, 0, "/qrnflash", ""},
        {false, 0x7000, 0, "/other", "7000:0"},  // /vga gives 0x4080 on this image
        {true, 0x7000, 0, "/vga", ""},        {true, 0x0800, 0, "/ncr", ""},
        {true, 0x4080, 0, "/other", "4080:0"},
        {false, 0x4100, 0, "/other", "4100:0"},  {false, 0x4000, 5, "/other", "4000:5"},
    };
    for (const Case& c : cases) {
        ImageGeometry g;
        g.old_format = c.old_format;
        ModelElement e;
        e.component_id = c.id;
        e.load_offset = c.load_offset;
        AddBack back = add_back_option(g, e);
        EXPECT_EQ(back.option, c.option) << std::hex << c.id;
        EXPECT_EQ(back.address, c.address) << std::hex << c.id;
    }
}

}  // namespace
