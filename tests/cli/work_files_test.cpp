// Work files of a run: intermediates in a private folder of the run, which
// goes at the end; bios.rom still left for the user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "builder.h"
#include "ops/convert/logo_convert.h"
#include "ops/convert/mib_convert.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/litter.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;
constexpr uint16_t VGA_ID = 0x4080;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

ImageLayout with_chain(std::vector<Bytes> chain) {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = std::move(chain);
    return l;
}

bool can_drop_privileges() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

ToolRun run_as_nobody(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", TOOL};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool_process("/usr/bin/setpriv", folder, all);
}

TEST(WorkFiles, ConcurrentExtractsFromTwoImagesInOneFolder) {
    ScratchDir dir;
    Bytes rom_a = option_rom(0x1234, 0x1111, 6000, 11), rom_b = option_rom(0x5678, 0x2222, 6000, 12);
    ImageLayout la = with_chain({packed_member("a.rom", rom_a, VGA_ID)});
    ImageLayout lb = with_chain({packed_member("b.rom", rom_b, VGA_ID)});
    write_file_bytes(dir.file("a.bin"), build_image(la));
    write_file_bytes(dir.file("b.bin"), build_image(lb));
    for (int pair = 0; pair < 20; ++pair) {
        ToolRun a, b;
        std::thread first([&] { a = run_tool_process(TOOL, dir.path, {"a.bin", "/vga", "extract"}, "a.out\n"); });
        std::thread second([&] { b = run_tool_process(TOOL, dir.path, {"b.bin", "/vga", "extract"}, "b.out\n"); });
        first.join();
        second.join();
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        ASSERT_EQ(read_file_bytes(dir.file("a.out")), rom_a) << "pair " << pair;
        ASSERT_EQ(read_file_bytes(dir.file("b.out")), rom_b) << "pair " << pair;
    }
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.bin", "a.out", "b.bin", "b.out"}));
}

TEST(WorkFiles, PrivateFolderGoesAtTheEndAndBiosRomStays) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0700), 0);
    Bytes updates = compressible_microcode_update(0x11, 0x0651, 0x01);
    ImageLayout l = with_chain({packed_member("CPUCODE.BIN", updates, 0x4001)});
    write_file_bytes(dir.file("img.bin"), build_image(l));
    Bytes rom = option_rom(0x1234, 0x1111, 6000, 3);
    write_file_bytes(dir.file("vga.rom"), rom);
    ToolRun r = run_tool_process(TOOL, dir.path, {"img.bin", "/vga", "vga.rom", "/d", "/vga", "extract"}, "out.rom\n",
                                 {"TMPDIR=" + dir.file("tmp")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("0651"), std::string::npos) << r.out;  // the component's micro code is listed
    EXPECT_EQ(read_file_bytes(dir.file("out.rom")), rom);
    EXPECT_EQ(names_in(dir.file("tmp")), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"bios.rom", "img.bin", "out.rom", "tmp", "vga.rom"}));
}

// A work file left to the user never replaces a file of the run: named like
// the image, an add-in or an image in --work-dir, it stays in the run's own
// folder (gone at the end) and standard error says so.
TEST(WorkFiles, WorkFileNamedLikeAFileOfTheRunStaysInTheRunsFolder) {
    struct Case {
        const char* what;
        std::string image;  // in the scratch folder
        std::string addin;
        std::vector<std::string> extra;
        std::string err;
        std::vector<std::string> left;  // the scratch folder afterwards (tmp aside)
    };
    const Case cases[] = {
        {"the image", "bios.rom", "vga.rom", {}, "bios.rom is the image of this run", {"bios.rom", "vga.rom"}},
        {"the image, kept as a backup", "bios.rom", "vga.rom", {"--backup"}, "bios.rom is the image of this run",
         {"bios.rom", "bios.rom.bak", "vga.rom"}},
        {"an add-in", "img.bin", "bios.rom", {}, "bios.rom is an add-in of this run", {"bios.rom", "img.bin"}},
        {"the image in --work-dir", "w/bios.rom", "vga.rom", {"--work-dir=w"}, "w/bios.rom is the image of this run",
         {"vga.rom", "w", "w/bios.rom"}},
    };
    const Bytes rom = option_rom(0x1234, 0x1111, 6000, 3);
    ImageLayout l = with_chain({});
    const Bytes image = build_image(l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0700), 0);
        if (c.image.rfind("w/", 0) == 0) {
            ASSERT_EQ(::mkdir(dir.file("w").c_str(), 0700), 0);
        }
        write_file_bytes(dir.file(c.image), image);
        write_file_bytes(dir.file(c.addin), rom);
        std::vector<std::string> args = {c.image, "/vga", c.addin};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ToolRun r = run_tool_process(TOOL, dir.path, args, "", {"TMPDIR=" + dir.file("tmp")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err + ": the work file stays in the run's folder\n"), std::string::npos) << r.err;
        const Bytes now = read_file_bytes(dir.file(c.image));
        std::vector<ChainEntry> entries = check_chain(now, l).entries;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].component_id, VGA_ID);
        EXPECT_EQ(unpack_member_bytes(entries[0].stored), rom);
        EXPECT_EQ(read_file_bytes(dir.file(c.addin)), rom);
        if (!c.extra.empty() && c.extra[0] == "--backup") {
            EXPECT_EQ(read_file_bytes(dir.file(c.image + ".bak")), image);
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
            left.push_back(std::filesystem::relative(e.path(), dir.path).string());
        std::sort(left.begin(), left.end());
        left.erase(std::remove(left.begin(), left.end(), "tmp"), left.end());
        EXPECT_EQ(left, c.left);
    }
}

// A file the run extracted, at a prompt or by --to, is a file of the run too:
// the load image cut later from a default executable does not replace it.
TEST(WorkFiles, ExtractedFileIsNotReplacedByALaterLoadImage) {
    const Bytes rom = option_rom(0x1234, 0x1111, 6000, 3);
    Bytes exe = {'M', 'Z', 0, 0, 0, 0, 0, 0, 2, 0};  // a header of 2 paragraphs, then the load image
    exe.resize(32, 0);
    const Bytes updates = compressible_microcode_update(0x11, 0x0651, 0x01);
    exe.insert(exe.end(), updates.begin(), updates.end());
    ImageLayout l = with_chain({packed_member("vga.rom", rom, VGA_ID)});
    for (bool prompted : {true, false}) {
        SCOPED_TRACE(prompted ? "typed at the prompt" : "--to");
        ScratchDir dir;
        write_file_bytes(dir.file("img.bin"), build_image(l));
        write_file_bytes(dir.file("CPUCODE.EXE"), exe);
        std::vector<std::string> args = {"img.bin", "/vga", "extract", "/cpucode"};
        if (!prompted) args.insert(args.begin(), "--to=CPUCODE.BIN");
        ToolRun r = run_tool_process(TOOL, dir.path, args, prompted ? "CPUCODE.BIN\n" : "");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_file_bytes(dir.file("CPUCODE.BIN")), rom);
        EXPECT_EQ(r.err, "CPUCODE.BIN is an extract target of this run: the work file stays in the run's folder\n");
        std::vector<uint16_t> ids;
        for (const ChainEntry& e : check_chain(read_file_bytes(dir.file("img.bin")), l).entries) ids.push_back(e.component_id);
        EXPECT_EQ(ids, (std::vector<uint16_t>{VGA_ID, 0x4001}));
    }
}

// The process id of a child that has exited: a run of that id is gone.
pid_t dead_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void age(const std::string& path, time_t seconds) {
    const timespec when[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a killed run left (its temporary file beside the image, its run
// folder in TMPDIR) goes with the next run, a listing too; a live run's (it
// holds its lock), a recent one's, another user's and a planted link stay.
// A process id alone proves nothing: ids are reused, so litter named with a
// live process's id but held by no run goes as well. The old file a --strict
// run kept is never removed, only named.
TEST(WorkFiles, LitterOfDeadRunsIsRemovedAndNothingElse) {
    ScratchDir dir;
    const std::string tmp = dir.file("tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
    write_file_bytes(dir.file("elsewhere/keep"), {1, 2, 3});
    write_file_bytes(dir.file("img.bin"), build_image(with_chain({})));
    write_file_bytes(dir.file("vga.rom"), option_rom(0x1234, 0x1111, 6000, 3));
    const std::string dead = std::to_string(dead_pid()), live = std::to_string(::getpid());

    const std::vector<std::string> gone = {".tarven-" + dead + "-a1b2c3", "tmp/tarven-run-" + dead + "-a1b2c3",
                                           ".tarven-" + live + "-reused", "tmp/tarven-run-" + live + "-reused"};
    std::vector<std::string> kept = {".tarven-" + live + "-a1b2c3", ".tarven-" + dead + "-recent",
                                     "tmp/tarven-run-" + live + "-a1b2c3", "tmp/tarven-run-" + dead + "-linked",
                                     ".tarven-" + dead + "-toolong1", ".tarven-keep-" + dead + "-0-img.bin"};
    for (const std::string& name : {gone[0], gone[2], kept[0], kept[1], kept[4], kept[5]})
        write_file_bytes(dir.file(name), {0});
    for (const std::string& name : {gone[1], gone[3], kept[2]}) {
        ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0700), 0);
        write_file_bytes(dir.file(name + "/bios.rom"), {0});
    }
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file(kept[3]).c_str()), 0);
    if (::geteuid() == 0) {
        kept.push_back(".tarven-" + dead + "-nobody");
        write_file_bytes(dir.file(kept.back()), {0});
        ASSERT_EQ(::chown(dir.file(kept.back()).c_str(), 65534, 65534), 0);
    }
    for (const std::string& name : gone) age(dir.file(name), 120);
    for (const std::string& name : kept)
        if (name != kept[1]) age(dir.file(name), 120);
    // This process stands for the live run: it holds its file and folder,
    // and the mark of run folders in TMPDIR (one mark for the killed runs too).
    int file_held = ::open(dir.file(kept[0]).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file_held, 0);
    litter_hold_file(file_held);
    int folder_held = litter_hold_folder(dir.file(kept[2]));
    ASSERT_GE(folder_held, 0);
    const std::string mark = "tmp/" + std::string(RUN_MARK_PREFIX) + std::to_string(::geteuid());
    int mark_held = litter_mark_runs(tmp + "/");
    ASSERT_GE(mark_held, 0);

    ToolRun r = run_tool_process(TOOL, dir.path, {"img.bin", "/d"}, "", {"TMPDIR=" + tmp});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& name : gone) EXPECT_FALSE(file_name_taken(dir.file(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(file_name_taken(dir.file(name))) << name;
    EXPECT_EQ(read_file_bytes(dir.file("elsewhere/keep")), (Bytes{1, 2, 3}));
    EXPECT_TRUE(file_name_taken(dir.file(kept[2] + "/bios.rom")));
    EXPECT_EQ(r.err, "tarven: " + kept[5] + " holds the old img.bin from a run that was killed; put it back or remove it\n");

    // Once the live run is gone, its litter goes too; the kept file stays.
    ::close(file_held);
    ::close(folder_held);
    ToolRun again = run_tool_process(TOOL, dir.path, {"img.bin", "/vga", "vga.rom"}, "", {"TMPDIR=" + tmp});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(file_name_taken(dir.file(kept[0])));
    EXPECT_FALSE(file_name_taken(dir.file(kept[2])));
    EXPECT_TRUE(file_name_taken(dir.file(kept[5])));
    // The mark stays while a live run holds it, and goes with the last one
    // once no run folder of the user is left (a link at such a name is none).
    EXPECT_TRUE(file_name_taken(dir.file(mark)));
    litter_unmark_runs(tmp + "/", mark_held);
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{kept[3].substr(4)});

    // What a killed run left is found by its mark, which goes with it.
    const std::string killed = "tmp/tarven-run-" + dead + "-d4e5f6";
    ASSERT_EQ(::mkdir(dir.file(killed).c_str(), 0700), 0);
    write_file_bytes(dir.file(mark), {});
    age(dir.file(killed), 120);
    ToolRun list = run_tool_process(TOOL, dir.path, {"img.bin", "/d"}, "", {"TMPDIR=" + tmp});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{kept[3].substr(4)});
}

// Whatever else stands at the name of the mark of run folders (a link to a
// file elsewhere, a FIFO, another user's file) is neither followed, locked,
// nor removed: the run makes its private folder all the same, and the
// folders of killed runs are still found, by reading the folder.
TEST(WorkFiles, APlantedMarkIsLeftAlone) {
    enum Planted { link, fifo, other_users };
    for (Planted planted : {link, fifo, other_users}) {
        if (planted == other_users && ::geteuid() != 0) continue;  // giving a file away needs root
        SCOPED_TRACE(planted);
        ScratchDir dir;
        const std::string tmp = dir.file("tmp");
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
        write_file_bytes(dir.file("elsewhere"), {1, 2, 3});
        write_file_bytes(dir.file("img.bin"), build_image(with_chain({})));
        write_file_bytes(dir.file("vga.rom"), option_rom(0x1234, 0x1111, 6000, 3));
        const std::string mark = tmp + "/" + RUN_MARK_PREFIX + std::to_string(::geteuid());
        if (planted == link) {
            ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), mark.c_str()), 0);
        } else if (planted == fifo) {
            ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0);
        } else {
            write_file_bytes(mark, {7});
            ASSERT_EQ(::chown(mark.c_str(), 65534, 65534), 0);
        }
        struct stat before {};
        ASSERT_EQ(::lstat(mark.c_str(), &before), 0);
        const std::string killed = tmp + "/tarven-run-" + std::to_string(dead_pid()) + "-d4e5f6";
        ASSERT_EQ(::mkdir(killed.c_str(), 0700), 0);
        age(killed, 120);

        ToolRun r = run_tool_process(TOOL, dir.path, {"img.bin", "/vga", "vga.rom"}, "", {"TMPDIR=" + tmp});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Adding vga.rom"), std::string::npos) << r.out;
        struct stat after {};
        ASSERT_EQ(::lstat(mark.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(read_file_bytes(dir.file("elsewhere")), (Bytes{1, 2, 3}));
        EXPECT_EQ(names_in(tmp), std::vector<std::string>{mark.substr(tmp.size() + 1)});
    }
}

// A killed run's temporary file goes from the folder an extract writes into
// once per run: at the start where that is the image's or the current
// folder, and at the write into any other.
TEST(WorkFiles, ExtractClearsItsTargetFolderOnce) {
    ScratchDir dir;
    Bytes rom = option_rom(0x1234, 0x1111, 6000, 3);
    write_file_bytes(dir.file("img.bin"), build_image(with_chain({packed_member("vga.rom", rom, VGA_ID)})));
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
    const std::string dead = std::to_string(dead_pid());
    for (const std::string target : {"here.rom", "out/there.rom"}) {
        SCOPED_TRACE(target);
        const std::string litter = file_folder(target) + ".tarven-" + dead + "-a1b2c3";
        write_file_bytes(dir.file(litter), {0});
        age(dir.file(litter), 120);
        write_file_bytes(dir.file(target), {1});
        ToolRun r = run_tool_process(TOOL, dir.path, {"--force", "--to=" + target, "img.bin", "/vga", "extract"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file_bytes(dir.file(target)), rom);
        EXPECT_FALSE(file_name_taken(dir.file(litter)));
    }
    EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"there.rom"});
}

// The private folder is made on first use: a listing and an extract need no
// work file and make none (TMPDIR's entries never change, so its modification
// time stays).
TEST(WorkFiles, ListingMakesNoPrivateFolder) {
    ScratchDir dir;
    const std::string tmp = dir.file("tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    Bytes rom = option_rom(0x1234, 0x1111, 6000, 3);
    ImageLayout l = with_chain({packed_member("CPUCODE.BIN", compressible_microcode_update(0x11, 0x0651, 0x01), 0x4001),
                                packed_member("vga.rom", rom, VGA_ID)});
    write_file_bytes(dir.file("img.bin"), build_image(l));
    const timespec past[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    auto tmp_touched = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(tmp.c_str(), &st), 0);
        return st.st_mtim.tv_sec != past[1].tv_sec;
    };
    const std::vector<std::string> env = {"TMPDIR=" + tmp};

    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.c_str(), past, 0), 0);
    ToolRun list = run_tool_process(TOOL, dir.path, {"img.bin", "/d"}, "", env);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("0651"), std::string::npos) << list.out;  // the micro code was taken out
    EXPECT_FALSE(tmp_touched());

    ToolRun extract = run_tool_process(TOOL, dir.path, {"img.bin", "/vga", "extract"}, "out.rom\n", env);
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(read_file_bytes(dir.file("out.rom")), rom);
    EXPECT_FALSE(tmp_touched());
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
}

// A folder the run may not write: root ignores folder modes, so the run goes
// as an unprivileged user id.
TEST(WorkFiles, ReadOnlyCurrentFolder) {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root and setpriv";
    ScratchDir dir;
    Bytes updates = compressible_microcode_update(0x11, 0x0651, 0x01);
    ImageLayout l = with_chain({packed_member("CPUCODE.BIN", updates, 0x4001)});
    Bytes image = build_image(l);
    write_file_bytes(dir.file("img.bin"), image);
    write_file_bytes(dir.file("vga.rom"), option_rom(0x1234, 0x1111, 6000, 3));
    ASSERT_EQ(::mkdir(dir.file("w").c_str(), 0755), 0);
    ASSERT_EQ(::chown(dir.file("w").c_str(), 65534, 65534), 0);
    write_file_bytes(dir.file("w/img.bin"), image);
    ASSERT_EQ(::chown(dir.file("w/img.bin").c_str(), 65534, 65534), 0);
    ToolRun writable = run_tool_process(TOOL, dir.path, {"img.bin", "/d"});
    ::chmod(dir.path.c_str(), 0555);

    // The listing reads as it does in a folder it may write, micro code included.
    ToolRun list = run_as_nobody(dir.path, {"img.bin", "/d"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, writable.out);
    EXPECT_NE(list.out.find("0651"), std::string::npos);

    // An add to an image elsewhere goes on; only the copy of bios.rom is not left.
    ToolRun add = run_as_nobody(dir.path, {"w/img.bin", "/vga", "vga.rom"});
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.err.rfind("Can't leave bios.rom: cannot create a temporary file beside bios.rom: Permission denied\n",
                            0),
              0u)
        << add.err;
    std::vector<uint16_t> ids;
    for (const ChainEntry& e : check_chain(read_file_bytes(dir.file("w/img.bin")), l).entries) ids.push_back(e.component_id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x4001, VGA_ID}));
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"img.bin", "vga.rom", "w"}));
}

// A 16-colour bitmap of 8 x 2 pixels in four colours.
Bytes small_bitmap() {
    Bytes b(118 + 2 * 4, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 118);
    put32(14, 40);
    put32(18, 8);
    put32(22, 2);
    b[26] = 1, b[28] = 4;
    for (size_t i = 0; i < 4; ++i) b[54 + 4 * i] = static_cast<uint8_t>(0x40 * i);
    for (size_t i = 118; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x01 * (i % 4) | 0x20);
    return b;
}

// An executable whose two-paragraph header is followed by its load image.
Bytes small_executable(const Bytes& load_image) {
    Bytes exe(32 + load_image.size(), 0);
    exe[0] = 'M', exe[1] = 'Z', exe[8] = 2;
    std::copy(load_image.begin(), load_image.end(), exe.begin() + 32);
    return exe;
}

// Without a private folder the intermediates go to the current folder. A
// symbolic link planted at an intermediate's name (or at a load image's)
// is never the tool's own file: it is neither written through nor replaced,
// and the option fails instead.
TEST(WorkFiles, LinkAtAWorkFileNameIsNeitherWrittenThroughNorReplaced) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, Bytes>> files;
        std::string link;  // the work file's name
    };
    const Bytes rom = option_rom(0x1234, 0x1111, 6000, 3);
    const std::string text = "A line of text\n\tand a tab\n";
    const Case cases[] = {
        {"the converted bitmap", {"/logo", "pic.bmp"}, {{"pic.bmp", small_bitmap()}}, "QuarnBmp.bmp"},
        {"the MIB document", {"/mib", "doc.txt"}, {{"doc.txt", Bytes(text.begin(), text.end())}}, "QuarnMIB.doc"},
        {"an executable's cut", {"/oem0", "prog.exe"}, {{"prog.exe", small_executable(random_bytes(3000, 5))}},
         "FILE_TEM.STV"},
        {"a default executable's load image", {"/cpucode"},
         {{"CPUCODE.EXE", small_executable(random_bytes(3000, 6))}}, "CPUCODE.BIN"},
        {"the unpacked member of an option ROM", {"/vga", "vga.lzh"}, {{"vga.lzh", packed_member("vga.rom", rom, VGA_ID)}},
         "original.tmp"},
        {"the packed work file left to the user", {"/oem0", "oem.bin"}, {{"oem.bin", random_bytes(3000, 7)}}, "bios.rom"},
    };
    const Bytes victim(100, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file_bytes(dir.file("img.bin"), build_image(with_chain({})));
        for (const auto& [name, bytes] : c.files) write_file_bytes(dir.file(name), bytes);
        write_file_bytes(dir.file("victim.bin"), victim);
        ASSERT_EQ(::symlink(dir.file("victim.bin").c_str(), dir.file(c.link).c_str()), 0);
        std::vector<std::string> args = {"img.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Bytes image = read_file_bytes(dir.file("img.bin"));
        ToolRun r = run_tool_process(TOOL, dir.path, args, "", {"TMPDIR=" + dir.file("none")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.err.find(c.link + " exists and is not this tool's, and there is no private folder for the work file\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file_bytes(dir.file("victim.bin")), victim);
        EXPECT_EQ(std::filesystem::read_symlink(dir.file(c.link)), dir.file("victim.bin"));
        EXPECT_EQ(read_file_bytes(dir.file("img.bin")), image);
    }
}

// Without a private folder an intermediate named like the image would
// replace it: the option fails instead, and the image keeps its bytes.
TEST(WorkFiles, ImageNamedLikeAnIntermediateIsNotReplacedByIt) {
    struct Case {
        std::string image;
        std::vector<std::string> args;
        std::pair<std::string, Bytes> file;
    };
    const Case cases[] = {
        {"original.tmp", {"/vga", "vga.lzh"}, {"vga.lzh", packed_member("vga.rom", option_rom(0x1234, 0x1111, 6000, 3), VGA_ID)}},
        {"QuarnBmp.bmp", {"/logo", "pic.bmp"}, {"pic.bmp", small_bitmap()}},
    };
    const Bytes image = build_image(with_chain({}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        ScratchDir dir;
        write_file_bytes(dir.file(c.image), image);
        write_file_bytes(dir.file(c.file.first), c.file.second);
        std::vector<std::string> args = {c.image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = run_tool_process(TOOL, dir.path, args, "", {"TMPDIR=" + dir.file("none")});
        EXPECT_NE(r.err.find(c.image + " is the image of this run and there is no private folder for the work file\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file_bytes(dir.file(c.image)), image);
    }
}

// What a converter writes from `source`'s bytes: the tool's own leftover,
// should a run have left one.
Bytes converter_output(bool logo, const Bytes& source) {
    ScratchDir dir;
    write_file_bytes(dir.file("in"), source);
    std::string out, err;
    Console con = console_capture(&out, &err);
    bool made = logo ? convert_logo_bitmap(con, dir.file("in"), dir.file("out"), 1, 1)
                     : mib_convert(con, dir.file("in"), dir.file("out"));
    EXPECT_TRUE(made) << err;
    return made ? read_file_bytes(dir.file("out")) : Bytes{};
}

// A file of the user's at a work file's name (a flash read-out named
// bios.rom, a bitmap, a load image of their own) is never replaced: with a
// private folder the work file is used from there and standard error says
// it is not left; without one the option fails instead. A leftover of the
// tool's own at the name is replaced as before. "As usual": the image is the
// one a run in an empty folder makes, and so is a work file left.
TEST(WorkFiles, UsersFileAtAWorkFileNameIsKept) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the image
        std::vector<std::pair<std::string, Bytes>> inputs;
        std::string name;               // the work file
        Bytes users;                    // a file of the user's there
        std::optional<Bytes> leftover;  // the tool's own leftover there, for the names that have a form
        const char* left;               // what the message calls the work file left there; null: none is left
    };
    const Bytes image = build_image(with_chain({}));
    const Bytes rom = option_rom(0x1234, 0x1111, 6000, 3);
    const std::string text = "Board notes\n\tsecond line\n";
    const Bytes text_bytes(text.begin(), text.end());
    const Bytes earlier_pack = packed_member("OLD.BIN", random_bytes(2000, 8), 0x4012);
    const Bytes users_bitmap = [] {
        Bytes b = small_bitmap();
        b.back() ^= 0x11;
        return b;
    }();
    const Case cases[] = {
        {"bios.rom, a flash read-out", {"/vga", "vga.rom"}, {{"vga.rom", rom}}, "bios.rom", image, earlier_pack,
         "packed file"},
        {"bios.rom under --quiet and --backup", {"--quiet", "--backup", "/vga", "vga.rom"}, {{"vga.rom", rom}},
         "bios.rom", image, earlier_pack, "packed file"},
        {"the converted bitmap", {"/logo", "pic.bmp"}, {{"pic.bmp", small_bitmap()}}, "QuarnBmp.bmp", users_bitmap,
         converter_output(true, users_bitmap), nullptr},
        {"the MIB document", {"/mib", "doc.txt"}, {{"doc.txt", text_bytes}}, "QuarnMIB.doc", text_bytes,
         converter_output(false, random_bytes(300, 9)), nullptr},
        {"a default executable's load image", {"/cpucode"},
         {{"CPUCODE.EXE", small_executable(compressible_microcode_update(0x11, 0x0651, 0x01))}}, "CPUCODE.BIN",
         microcode_update(0x22, 0x0665, 0x02), std::nullopt, "load image"},
    };
    struct Ran {
        ToolRun run;
        Bytes image;
        std::optional<Bytes> at_name;  // what is at the work file's name afterwards
    };
    auto run_with = [&](const Case& c, const std::optional<Bytes>& there, bool private_folder) {
        ScratchDir dir;
        ::mkdir(dir.file("tmp").c_str(), 0700);
        write_file_bytes(dir.file("img.bin"), image);
        for (const auto& [name, bytes] : c.inputs) write_file_bytes(dir.file(name), bytes);
        if (there) write_file_bytes(dir.file(c.name), *there);
        std::vector<std::string> args = {"img.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ran r;
        r.run = run_tool_process(TOOL, dir.path, args, "", {"TMPDIR=" + dir.file(private_folder ? "tmp" : "none")});
        r.image = read_file_bytes(dir.file("img.bin"));
        if (file_name_taken(dir.file(c.name))) r.at_name = read_file_bytes(dir.file(c.name));
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran usual = run_with(c, std::nullopt, true);
        ASSERT_EQ(usual.run.status, 0) << usual.run.err;
        ASSERT_NE(usual.image, image);
        ASSERT_EQ(usual.at_name.has_value(), c.left != nullptr);
        const std::string not_left = c.name + " exists and is not this tool's: the " + (c.left ? c.left : "") +
                                     " is not left in the current folder\n";
        const std::string refused = c.name + " exists and is not this tool's, and there is no private folder for the work file\n";

        const Ran kept = run_with(c, c.users, true);
        EXPECT_EQ(kept.run.status, 0) << kept.run.err;
        EXPECT_EQ(kept.image, usual.image);
        EXPECT_EQ(kept.at_name, c.users);
        if (c.left) EXPECT_NE(kept.run.err.find(not_left), std::string::npos) << kept.run.err;
        else EXPECT_EQ(kept.run.err.find("exists"), std::string::npos) << kept.run.err;  // nothing was to be left

        const Ran no_folder = run_with(c, c.users, false);
        EXPECT_EQ(no_folder.run.status, 0) << no_folder.run.err;
        EXPECT_EQ(no_folder.image, image);
        EXPECT_EQ(no_folder.at_name, c.users);
        EXPECT_NE(no_folder.run.err.find(refused), std::string::npos) << no_folder.run.err;

        if (!c.leftover) continue;
        for (bool private_folder : {true, false}) {
            SCOPED_TRACE(private_folder ? "the tool's leftover" : "the tool's leftover, no private folder");
            const Ran replaced = run_with(c, c.leftover, private_folder);
            EXPECT_EQ(replaced.run.status, 0) << replaced.run.err;
            EXPECT_EQ(replaced.image, usual.image);
            EXPECT_EQ(replaced.run.err.find("exists"), std::string::npos) << replaced.run.err;
            // A converter's output is the run's to remove again; one in the
            // current folder only stood in its way without a private folder.
            if (c.left) EXPECT_EQ(replaced.at_name, usual.at_name);
            else if (private_folder) EXPECT_EQ(replaced.at_name, c.leftover);
            else EXPECT_FALSE(replaced.at_name.has_value());
        }
    }
}

// The run's own work files are its to replace: several add groups in one
// run each make bios.rom and a load image anew, and the last one is left,
// with a private folder or without.
TEST(WorkFiles, WorkFilesOfTheRunAreReplacedWithinIt) {
    const Bytes load = compressible_microcode_update(0x11, 0x0651, 0x01);
    const ImageLayout l = with_chain({});
    for (bool private_folder : {true, false}) {
        SCOPED_TRACE(private_folder ? "private folder" : "no private folder");
        ScratchDir dir;
        ::mkdir(dir.file("tmp").c_str(), 0700);
        write_file_bytes(dir.file("img.bin"), build_image(l));
        write_file_bytes(dir.file("CPUCODE.EXE"), small_executable(load));
        write_file_bytes(dir.file("a.bin"), random_bytes(3000, 1));
        write_file_bytes(dir.file("b.bin"), random_bytes(2000, 2));
        ToolRun r = run_tool_process(TOOL, dir.path, {"img.bin", "/cpucode", "/oem0", "a.bin", "/cpucode", "/oem1", "b.bin"},
                                     "", {"TMPDIR=" + dir.file(private_folder ? "tmp" : "none")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("exists"), std::string::npos) << r.err;
        std::vector<ChainEntry> entries = check_chain(read_file_bytes(dir.file("img.bin")), l).entries;
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[2].component_id, 0x4013);
        EXPECT_EQ(read_file_bytes(dir.file("bios.rom")), entries[2].stored);
        EXPECT_EQ(read_file_bytes(dir.file("CPUCODE.BIN")), load);
    }
}

}  // namespace
