// The image as a file: symlinks and hard links, owner and mode, read-only
// images, files that are not regular or hold no image, and the lock between runs.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "builder.h"
#include "run_tool.h"

namespace {

// Each test lays out a flash image in a scratch folder of its own, runs the tool on it as a
// separate process, then judges the status, the two output streams and the bytes left on disk.
// Most tests start from a Fixture, which keeps the unedited image in memory as the reference, and
// read the result back as the list of component ids in the chain. Tests that need another user's
// rights go through setpriv and are skipped without root. The lock tests either hold a flock
// themselves or race two runs from two threads.
const std::string TOOL = TARVEN_BINARY;
constexpr uint16_t LOGO_ID = 0x4000;
constexpr uint16_t VGA_ID = 0x4080;

// The logo comes first in the chain and the VGA ROM second, so releasing the logo must leave
// exactly {VGA_ID}. The tests rely on both being present and on the logo being element 0.
ImageLayout layout_256k() {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = {stored_member("logo.bmp", text_bytes(3000), LOGO_ID),
               stored_member("vga.rom", option_rom(0x1234, 0x1111, 4096, 2), VGA_ID)};
    return l;
}

// Ids come in chain order, and the system BIOS is not expected among them. A test in which either
// of two runs may add its module first has to sort the result before comparing.
std::vector<uint16_t> ids_of(const Bytes& image, const ImageLayout& l) {
    std::vector<uint16_t> ids;
    for (const ChainEntry& e : check_chain(image, l).entries) ids.push_back(e.component_id);
    return ids;
}

// Members are initialised in the order they are declared, so layout must stay above image, which
// is built from it. The constructor body then writes the file, and image remains the untouched
// copy that refused edits are compared with.
struct Fixture {
    ScratchDir dir;
    ImageLayout layout = layout_256k();
    Bytes image = build_image(layout);
    Fixture() { write_file_bytes(dir.file("img.bin"), image); }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_tool_process(TOOL, dir.path, args, input);
    }
    // Directory order is unspecified, hence the sort. Since every entry of the scratch folder is
    // listed, a temporary file left by a run makes the comparison fail. Subfolders are named but
    // not entered.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(ImageFile, SymlinkedImageIsEditedThroughTheLink) {
    Fixture f;
    ASSERT_EQ(::mkdir(f.dir.file("real").c_str(), 0755), 0);
    std::filesystem::rename(f.dir.file("img.bin"), f.dir.file("real/img.bin"));
    // The target is relative and is resolved from the folder of the link, not from the working
    // directory.
    ASSERT_EQ(::symlink("real/img.bin", f.dir.file("link.bin").c_str()), 0);
    ToolRun r = f.run({"link.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the regular file even if the
    // link were intact.
    ASSERT_EQ(::lstat(f.dir.file("link.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // still the link
    EXPECT_EQ(ids_of(read_file_bytes(f.dir.file("real/img.bin")), f.layout), std::vector<uint16_t>{VGA_ID});
    EXPECT_EQ(f.files(), (std::vector<std::string>{"link.bin", "real"}));
}

TEST(ImageFile, HardLinkedImageSaysTheOtherNamesKeepTheOldImage) {
    Fixture f;
    ASSERT_EQ(::link(f.dir.file("img.bin").c_str(), f.dir.file("other.bin").c_str()), 0);
    ToolRun r = f.run({"img.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 0);
    // The count leaves out the name that was edited: two links to the file give "1 other name".
    // The notice goes to standard error and the status stays 0.
    EXPECT_EQ(r.err, "img.bin had 1 other name (hard link); it keeps the old image\n");
    EXPECT_EQ(ids_of(read_file_bytes(f.dir.file("img.bin")), f.layout), std::vector<uint16_t>{VGA_ID});
    EXPECT_EQ(read_file_bytes(f.dir.file("other.bin")), f.image);
}

TEST(ImageFile, OwnerGroupAndModeAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the image to another user id";
    Fixture f;
    const std::string img = f.dir.file("img.bin");
    ASSERT_EQ(::chown(img.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(img.c_str(), 0640), 0);
    ToolRun r = f.run({"img.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    struct stat st {};
    ASSERT_EQ(::stat(img.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    // The mask drops the file type bits that st_mode also carries and keeps the permission, set-id
    // and sticky bits, so 0100640 compares as 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ids_of(read_file_bytes(img), f.layout), std::vector<uint16_t>{VGA_ID});
}

// An unprivileged user id whose folder the image lies in, but whose image it is not.
struct Unprivileged : Fixture {
    static constexpr const char* USER = "--reuid=65534";
    Unprivileged() {
        ::chmod(dir.path.c_str(), 0777);
        ::chmod(dir.file("img.bin").c_str(), 0644);
    }
    // setpriv takes its own options first, then the program and its arguments, so USER has to lead
    // the list. Clearing the supplementary groups matters because root's groups would otherwise
    // stay with the process and could grant access the test means to deny.
    ToolRun run_as_user(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> all = {USER, "--regid=65534", "--clear-groups", TOOL};
        all.insert(all.end(), args.begin(), args.end());
        return run_tool_process("/usr/bin/setpriv", dir.path, all, input);
    }
};

TEST(ImageFile, ReadOnlyImageIsListedAndRefusedForWriting) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    Unprivileged f;
    ToolRun list = f.run_as_user({"img.bin", "/d"});
    EXPECT_EQ(list.status, 0) << list.out << list.err;
    EXPECT_NE(list.out.find("img.bin BIOS component"), std::string::npos) << list.out;

    // The name of the output file is given on standard input. The folder is open to everyone, so
    // this user can create out.bin there although the image itself is read-only to it.
    ToolRun extract = f.run_as_user({"img.bin", "/logo", "extract"}, "out.bin\n");
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(read_file_bytes(f.dir.file("out.bin")), text_bytes(3000));
    // Without this the last check, that the folder holds nothing but img.bin, would fail on the
    // extracted file.
    std::filesystem::remove(f.dir.file("out.bin"));

    // The folder's mode would let this user put a new file in place of the image, so the refusal
    // has to come from the image's own permissions.
    ToolRun release = f.run_as_user({"img.bin", "/logo", "release"});
    EXPECT_EQ(release.status, 1);
    EXPECT_EQ(release.err, "img.bin was not changed: Permission denied\n");
    EXPECT_EQ(read_file_bytes(f.dir.file("img.bin")), f.image);
    EXPECT_EQ(f.files(), std::vector<std::string>{"img.bin"});
}

// An image whose mode lets no one write it is refused for an edit in place,
// whoever runs the tool (root's writes would pass the kernel): before the
// first group, with nothing written. It is still read, and --output, which
// only reads it, still edits.
TEST(ImageFile, ImageNoOneMayWriteIsRefusedForEditsInPlace) {
    Fixture f;
    write_file_bytes(f.dir.file("VGA.BIN"), option_rom(0x10EC, 0x8139, 4096, 8));
    const std::string img = f.dir.file("img.bin");
    auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(img.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    struct Edit {
        std::vector<std::string> args;
        std::string input;
    };
    const Edit edits[] = {
        {{"/logo", "release"}, ""},
        {{"/vga", "VGA.BIN"}, ""},
        {{"--fix-checksum"}, ""},
        {{"--backup", "/logo", "release"}, ""},
        {{"--strict", "/logo", "release"}, ""},
        {{"--dry-run", "/logo", "release"}, ""},
        {{"--force", "/logo", "release"}, ""},
        {{"/logo", "extract", "/logo", "release"}, "out.bin\n"},  // refused before the extract
    };
    for (unsigned m : {0444u, 0400u, 0550u}) {
        ASSERT_EQ(::chmod(img.c_str(), m), 0);
        char text[128];
        std::snprintf(text, sizeof text, "img.bin is read-only (mode %04o); nothing written (chmod u+w img.bin to edit it)\n", m);
        for (const Edit& e : edits) {
            std::vector<std::string> args = {"img.bin"};
            args.insert(args.end(), e.args.begin(), e.args.end());
            ToolRun r = f.run(args, e.input);
            SCOPED_TRACE(std::to_string(m) + " " + e.args[0] + " " + e.args.back());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Tarven V1.32\n");
            EXPECT_EQ(r.err, text);
            EXPECT_EQ(read_file_bytes(img), f.image);
            EXPECT_EQ(mode(), m);
            EXPECT_EQ(f.files(), (std::vector<std::string>{"VGA.BIN", "img.bin"}));
        }
    }
    ToolRun list = f.run({"img.bin", "/d"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("img.bin BIOS component"), std::string::npos) << list.out;
    ToolRun extract = f.run({"img.bin", "/logo", "extract"}, "logo.out\n");
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(read_file_bytes(f.dir.file("logo.out")), text_bytes(3000));
    ToolRun output = f.run({"img.bin", "--output=out.bin", "/logo", "release"});
    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(ids_of(read_file_bytes(f.dir.file("out.bin")), f.layout), std::vector<uint16_t>{VGA_ID});
    EXPECT_EQ(read_file_bytes(img), f.image);
}

// A read-out of a larger chip with an image in one part of it, and files that
// hold no image at all: an edit, whatever its options, is refused before its
// first group, and nothing is written, not even --output's file, a backup or
// a work file. A listing still runs.
TEST(ImageFile, EditOfAFileThatHoldsNoImageOfTheFamilyIsRefused) {
    Fixture f;
    write_file_bytes(f.dir.file("VGA.BIN"), option_rom(0x10EC, 0x8139, 4096, 8));
    std::filesystem::remove(f.dir.file("img.bin"));
    Bytes readout_1m = f.image;
    readout_1m.resize(0x100000, 0xFF);
    ImageLayout small = f.layout;
    small.size = 0x20000;
    Bytes readout_512k = build_image(small);
    readout_512k.resize(0x80000, 0xFF);
    const std::pair<const char*, Bytes> files[] = {
        {"1 MB read-out", readout_1m},
        {"512 KB read-out", readout_512k},
        {"random 128 KB", random_bytes(0x20000, 9)},
        {"erased 256 KB chip", Bytes(0x40000, 0xFF)},
    };
    struct Edit {
        std::vector<std::string> args;
        std::string input;
    };
    const Edit edits[] = {
        {{"/vga", "VGA.BIN"}, ""},
        {{"--strict", "/vga", "VGA.BIN"}, ""},
        {{"/logo", "release"}, ""},
        {{"--fix-checksum"}, ""},
        {{"--backup", "/logo", "release"}, ""},
        {{"--output=out.bin", "/logo", "release"}, ""},
        {{"--dry-run", "/vga", "VGA.BIN"}, ""},
        {{"/vga", "VGA.BIN", "/d"}, ""},                    // no listing either
        {{"/logo", "extract", "/vga", "VGA.BIN"}, "out.bin\n"},  // no extract either
    };
    const std::string in = f.dir.file("in.bin");
    for (const auto& [what, bytes] : files) {
        write_file_bytes(in, bytes);
        const std::string line = "in.bin is " + std::to_string(bytes.size()) + " bytes and holds no image of this family at its start (see --scan)\n";
        for (const Edit& e : edits) {
            std::vector<std::string> args = {"in.bin"};
            args.insert(args.end(), e.args.begin(), e.args.end());
            ToolRun r = f.run(args, e.input);
            SCOPED_TRACE(std::string(what) + ": " + e.args[0] + " " + e.args.back());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Tarven V1.32\n");
            EXPECT_EQ(r.err, line);
            EXPECT_EQ(read_file_bytes(in), bytes);
            EXPECT_EQ(f.files(), (std::vector<std::string>{"VGA.BIN", "in.bin"}));
        }
        SCOPED_TRACE(what);
        ToolRun list = f.run({"in.bin", "/d"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("Total compress code space"), std::string::npos) << list.out;
        EXPECT_EQ(read_file_bytes(in), bytes);
    }
}

TEST(ImageFile, OwnerThatCannotBeKeptIsAWarning) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    Unprivileged f;
    // Root's image, but the group may write it: the user edits it and can't give it back to root.
    ASSERT_EQ(::chown(f.dir.file("img.bin").c_str(), 0, 65534), 0);
    // This replaces the 0644 set by the constructor. The user runs with group 65534, so the group
    // write bit is what makes the image writable to it.
    ASSERT_EQ(::chmod(f.dir.file("img.bin").c_str(), 0664), 0);
    ToolRun r = f.run_as_user({"img.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "img.bin: owner 0:65534 could not be kept (Operation not permitted); "
                     "the file now belongs to 65534:65534\n");
    struct stat st {};
    ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(ids_of(read_file_bytes(f.dir.file("img.bin")), f.layout), std::vector<uint16_t>{VGA_ID});
}

TEST(ImageFile, ImageThatIsNoRegularFileIsRefused) {
    Fixture f;
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the run
    // instead of failing it. The link to /dev/zero covers the opposite case, a source that never
    // ends, reached through a name that looks ordinary.
    ASSERT_EQ(::mkfifo(f.dir.file("fifo.bin").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(f.dir.file("folder.bin").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/zero", f.dir.file("zero.bin").c_str()), 0);
    for (const char* name : {"fifo.bin", "folder.bin", "zero.bin", "/dev/zero"}) {
        for (const std::vector<std::string>& options : {std::vector<std::string>{"/d"}, {"/vga", "release"}}) {
            std::vector<std::string> args = {name};
            args.insert(args.end(), options.begin(), options.end());
            ToolRun r = f.run(args);
            EXPECT_EQ(r.status, 1) << name;
            EXPECT_EQ(r.out, std::string("Tarven V1.32\n") + name + " is not a regular file\n") << name;
        }
    }
}

// A file far larger than any image is refused by its size, before it is
// read: under a 256 MB address-space limit a read of the whole 1 GB would fail
// (the sanitizer build runs without the limit).
TEST(ImageFile, HugeFileIsRefusedByItsSizeBeforeItIsRead) {
    Fixture f;
    const std::string big = f.dir.file("big.bin");
    ASSERT_EQ(::truncate(f.dir.file("img.bin").c_str(), 0), 0);
    { std::FILE* out = std::fopen(big.c_str(), "wb"); ASSERT_NE(out, nullptr); std::fclose(out); }
    // Growing a file with truncate leaves a hole, so the 1073741824 bytes take up almost no disk
    // space.
    ASSERT_EQ(::truncate(big.c_str(), 1L << 30), 0);
    const std::string line = "big.bin is 1073741824 bytes: not a BIOS image of this family\n";
    // The same line is routed by mode: plain runs print it on standard output with status 0,
    // --strict adds a copy on standard error and status 1, and --verify uses standard error alone.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"big.bin", "/d"}, 0, "Tarven V1.32\n" + line, ""},  // as for a file not found
        {{"big.bin", "/vga", "release"}, 0, "Tarven V1.32\n" + line, ""},
        {{"big.bin", "/d", "--strict"}, 1, "Tarven V1.32\n" + line, line},
        {{"--verify", "big.bin"}, 1, "Tarven V1.32\n", line},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow memory does not fit under the limit.
        ToolRun r = run_tool_process(TOOL, f.dir.path, c.args);
#else
        // prlimit sets the limit on itself and then executes the tool, which inherits it.
        // 268435456 is a quarter of the file's size.
        std::vector<std::string> args = {"--as=268435456", TOOL};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = run_tool_process("/usr/bin/prlimit", f.dir.path, args);
#endif
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    struct stat st {};
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1L << 30);
    // st_blocks counts units of 512 bytes, so the bound is 32768 bytes of real storage.
    EXPECT_LT(st.st_blocks, 64);  // still sparse: nothing was written
}

// Holds an advisory lock on the image, as another run would. Not handed
// down to the runs: a run holding the descriptor would hold the lock too.
struct HeldLock {
    int fd;
    HeldLock(const std::string& path, int operation) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        ::flock(fd, operation);
    }
    ~HeldLock() { ::close(fd); }
};

TEST(ImageFile, LockedImageIsRefusedAfterTheWait) {
    Fixture f;
    {
        // Readers share: a listing goes on beside another reader at once.
        HeldLock reader(f.dir.file("img.bin"), LOCK_SH);
        ToolRun r = f.run({"img.bin", "/d"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");  // no wait, no word of one
    }
    // The shared lock must be gone by now, which the inner block ensures. Two separate opens
    // conflict even within one process, so this call would otherwise wait forever.
    HeldLock writer(f.dir.file("img.bin"), LOCK_EX);
    auto start = std::chrono::steady_clock::now();
    ToolRun r = f.run({"img.bin", "/logo", "release"});
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Tarven V1.32\nimg.bin is being edited by another tarven run\n");
    EXPECT_EQ(r.err, "waiting for another tarven run on img.bin...\n");
    // Only a lower bound is checked, so a slow machine can't fail the test, while a run that gives
    // up early does.
    EXPECT_GE(waited, 9.5);
    EXPECT_EQ(read_file_bytes(f.dir.file("img.bin")), f.image);
}

// --output and --build --output replace an image that is there under the
// lock an edit of it holds: a holder (here the test) is waited for, said
// after a second, the bytes land only once it lets go, and one that keeps
// the lock past the wait leaves the file as it was.
TEST(ImageFile, OutputOverAnImageWaitsForItsLock) {
    Fixture f;
    ASSERT_EQ(f.run({"img.bin", "--extract-all=tree"}).status, 0);
    ASSERT_EQ(f.run({"img.bin", "--output=ref.bin", "/logo", "release"}).status, 0);
    const Bytes released = read_file_bytes(f.dir.file("ref.bin"));
    const Bytes old = text_bytes(100);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const Bytes* expected;
    };
    const Case cases[] = {
        {"edit --output", {"img.bin", "--output=out.bin", "/logo", "release"}, &released},
        {"--build --output", {"--build=tree", "--output=out.bin", "--quiet"}, &f.image},
    };
    const std::string out = f.dir.file("out.bin");
    for (const Case& c : cases) {
        write_file_bytes(out, old);
        auto held = std::make_unique<HeldLock>(out, LOCK_EX);
        Bytes at_release;
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            at_release = read_file_bytes(out);
            held.reset();
        });
        ToolRun r = f.run(c.args);
        holder.join();
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(r.err, "waiting for another tarven run on out.bin...\n") << c.what;
        EXPECT_EQ(at_release, old) << c.what;
        EXPECT_EQ(read_file_bytes(out), *c.expected) << c.what;
    }
    write_file_bytes(out, old);
    HeldLock kept(out, LOCK_EX);
    ToolRun r = f.run({"img.bin", "--output=out.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "waiting for another tarven run on out.bin...\n"
                     "out.bin was not written: it is being edited by another tarven run\n");
    EXPECT_EQ(read_file_bytes(out), old);
}

TEST(ImageFile, ConcurrentAddsBothLand) {
    ScratchDir dir;
    ImageLayout l = layout_256k();
    // This frees the VGA id, so both runs add a new module and neither replaces one.
    l.chain.resize(1);  // the logo only
    Bytes base = build_image(l);
    write_file_bytes(dir.file("vga.rom"), option_rom(0x1234, 0x1111, 8192, 5));
    write_file_bytes(dir.file("nic.rom"), option_rom(0x8086, 0x100E, 8192, 6));
    for (int pair = 0; pair < 20; ++pair) {
        write_file_bytes(dir.file("img.bin"), base);
        ToolRun a, b;
        std::thread first([&] { a = run_tool_process(TOOL, dir.path, {"img.bin", "/vga", "vga.rom"}); });
        std::thread second([&] { b = run_tool_process(TOOL, dir.path, {"img.bin", "/pci", "nic.rom"}); });
        // Both threads are joined before any ASSERT, because an ASSERT returns from the test and
        // destroying a thread that is still joinable ends the whole process.
        first.join();
        second.join();
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        std::vector<uint16_t> ids = ids_of(read_file_bytes(dir.file("img.bin")), l);
        std::sort(ids.begin(), ids.end());
        // If both runs had read the same old image, the later write would drop the other's module
        // and one id would be missing here.
        ASSERT_EQ(ids, (std::vector<uint16_t>{LOGO_ID, VGA_ID, 0x4086})) << "pair " << pair;
    }
}

TEST(ImageFile, ConcurrentExtractsThatBothFixTheChecksum) {
    // Readers share the lock; both find a wrong checksum and fix it at the end.
    ScratchDir dir;
    ImageLayout l = layout_256k();
    Bytes image = build_image(l);
    // Byte A off by one; A+1 moved with it, so that the page relation holds.
    const uint32_t a = *image_checksum_offset(l);
    ++image[a];
    ++image[a + 1];
    // Guards the premise: with a checksum that still matched, the runs would have nothing to fix
    // and the test would pass without testing anything.
    ASSERT_FALSE(checksum_matches(image, a));
    for (int pair = 0; pair < 10; ++pair) {
        write_file_bytes(dir.file("img.bin"), image);
        ToolRun a, b;
        // Each run gets its own output name, so the image is the only file they contend for.
        std::thread first([&] { a = run_tool_process(TOOL, dir.path, {"img.bin", "/logo", "extract"}, "a.out\n"); });
        std::thread second([&] { b = run_tool_process(TOOL, dir.path, {"img.bin", "/logo", "extract"}, "b.out\n"); });
        first.join();
        second.join();
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        Bytes now = read_file_bytes(dir.file("img.bin"));
        ASSERT_TRUE(checksum_matches(now, *image_checksum_offset(l)));
        ASSERT_EQ(read_file_bytes(dir.file("a.out")), text_bytes(3000));
        ASSERT_EQ(read_file_bytes(dir.file("b.out")), text_bytes(3000));
    }
}

}  // namespace
