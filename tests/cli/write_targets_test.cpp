// What stands at the names the tool writes, as whole-process runs: FIFOs
// and character devices written into, folders and sockets refused,
// standard output for "-", links never followed, and a
// backup or an extract-all file that would replace a file of the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "builder.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;
const std::string SETPRIV = "/usr/bin/setpriv";
const Bytes VGA = option_rom(0x1111, 0x0001, 0x2000, 2);

ImageLayout targets_layout() {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.kbc = kbc_block(0x10, 1);
    l.chain = {stored_member("one.rom", VGA, 0x4080), stored_member("acpi.bin", text_bytes(0x800), 0x4003)};
    return l;
}

using Folder = std::map<std::string, Bytes>;

struct Fixture {
    ScratchDir dir;
    Bytes image = build_image(targets_layout());
    Fixture() { write_file_bytes(dir.file("img.bin"), image); }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_tool_process(TOOL, dir.path, args, input);
    }
    // A shell line in the folder, for runs that need a reader on a FIFO.
    ToolRun shell(const std::string& line) { return run_tool_process("/bin/sh", dir.path, {"-c", line}); }
    std::string file(const std::string& name) const { return dir.file(name); }
    // The regular files of the folder and their bytes.
    Folder regular_files() const {
        Folder files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.is_regular_file() && !e.is_symlink()) files[e.path().filename().string()] = read_file_bytes(e.path().string());
        return files;
    }
};

// Whether the text holds `what`, the console's breaks at column 80 ignored.
bool contains(std::string text, const std::string& what) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text.find(what) != std::string::npos;
}

mode_t kind_at(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & S_IFMT;
}

bool make_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return false;
    path.copy(addr.sun_path, path.size());
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The edited image a run with --output=FILE writes, for comparison.
Bytes released_acpi(Fixture& f) {
    EXPECT_EQ(f.run({"img.bin", "--output=ref.bin", "/acpi", "release"}).status, 0);
    Bytes bytes = read_file_bytes(f.file("ref.bin"));
    std::filesystem::remove(f.file("ref.bin"));
    return bytes;
}

// ---- FIFOs and character devices ----

TEST(WriteTargets, FifoIsWrittenIntoNotReplaced) {
    Fixture f;
    Bytes released = released_acpi(f);
    struct Case {
        const char* what;
        std::string command;  // writes into "pipe"
        const Bytes* expected;
    };
    const Case cases[] = {
        {"extract answer", "printf 'pipe\\n' | " + TOOL + " img.bin /vga extract", &VGA},
        {"--to", TOOL + " img.bin --to=pipe /vga extract", &VGA},
        {"--output", TOOL + " img.bin --output=pipe /acpi release", &released},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::mkfifo(f.file("pipe").c_str(), 0600), 0) << c.what;
        // The reader gives up after a while, should the tool never open the FIFO.
        ToolRun r = f.shell("timeout 20 cat pipe > got & " + c.command + "; s=$?; wait; exit $s");
        EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
        EXPECT_EQ(kind_at(f.file("pipe")), S_IFIFO) << c.what;
        EXPECT_EQ(read_file_bytes(f.file("got")), *c.expected) << c.what;
        EXPECT_EQ(read_file_bytes(f.file("img.bin")), f.image) << c.what;
        std::filesystem::remove(f.file("pipe"));
        std::filesystem::remove(f.file("got"));
    }
    // A backup is always a regular file: a FIFO at its name is refused, not opened.
    ASSERT_EQ(::mkfifo(f.file("img.bin.bak").c_str(), 0600), 0);
    ToolRun r = f.run({"img.bin", "--backup", "/acpi", "release"});
    EXPECT_TRUE(contains(r.err, "can't keep the backup img.bin.bak: it is not a regular file")) << r.err;
    EXPECT_EQ(kind_at(f.file("img.bin.bak")), S_IFIFO);
    EXPECT_EQ(read_file_bytes(f.file("img.bin")), f.image);
}

TEST(WriteTargets, CharacterDeviceIsWrittenIntoNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make character devices of its own (mknod)";
    Fixture f;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {"extract answer", {"img.bin", "/vga", "extract"}, "null\n"},
        {"--to", {"img.bin", "--to=null", "/vga", "extract"}, ""},
        {"--to, keyboard block", {"img.bin", "--to=null", "/KBC", "extract"}, ""},
        {"--output", {"img.bin", "--output=null", "/acpi", "release"}, ""},
    };
    const std::string null_device = f.file("null");
    ASSERT_EQ(::mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const Case& c : cases) {
        ToolRun r = f.run(c.args, c.input);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(kind_at(null_device), S_IFCHR) << c.what;
        EXPECT_FALSE(contains(r.out, "Can't")) << c.what << r.out;
        EXPECT_EQ(f.regular_files(), (Folder{{"img.bin", f.image}})) << c.what;
    }
    // A device that refuses the bytes fails the extract.
    const std::string full_device = f.file("full");
    ASSERT_EQ(::mknod(full_device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ToolRun r = f.run({"img.bin", "--to=full", "/vga", "extract"});
    EXPECT_TRUE(contains(r.out, "Can't write full file, nothing extracted")) << r.out;
    EXPECT_EQ(kind_at(full_device), S_IFCHR);
}

TEST(WriteTargets, FoldersAndSocketsAreRefused) {
    Fixture f;
    ASSERT_EQ(::mkdir(f.file("dir").c_str(), 0755), 0);
    ASSERT_TRUE(make_socket(f.file("sock")));
    for (const char* name : {"dir", "sock"}) {
        ToolRun r = f.run({"img.bin", std::string("--to=") + name, "/vga", "extract"});
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_TRUE(contains(r.out, std::string("Can't extract to ") + name + ": it is not a regular file")) << r.out;
    }
    ToolRun r = f.run({"img.bin", "--output=sock", "/acpi", "release"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tarven: --output=sock: it is not a regular file\n");
    EXPECT_EQ(kind_at(f.file("dir")), S_IFDIR);
    EXPECT_EQ(kind_at(f.file("sock")), S_IFSOCK);
    EXPECT_EQ(f.regular_files(), (Folder{{"img.bin", f.image}}));
}

// ---- standard output ----

TEST(WriteTargets, DashWritesTheBytesToStandardOutputAndTheTextToStandardError) {
    Fixture f;
    Bytes released = released_acpi(f);
    struct Case {
        const char* what;
        std::vector<std::string> to_stdout;
        std::vector<std::string> to_file;  // the same run writing "ref"
        const Bytes* expected;
    };
    const Case cases[] = {
        {"--to=-", {"img.bin", "--to=-", "/vga", "extract"}, {"img.bin", "--to=ref", "/vga", "extract"}, &VGA},
        {"--output=-", {"img.bin", "--output=-", "/acpi", "release"}, {"img.bin", "--output=ref", "/acpi", "release"},
         &released},
    };
    for (const Case& c : cases) {
        ToolRun piped = f.run(c.to_stdout);
        ToolRun filed = f.run(c.to_file);
        EXPECT_EQ(piped.status, 0) << c.what << piped.err;
        EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), *c.expected) << c.what;
        EXPECT_EQ(read_file_bytes(f.file("ref")), *c.expected) << c.what;
        std::filesystem::remove(f.file("ref"));
        // The run's messages, all on standard error.
        EXPECT_EQ(piped.err, filed.out) << c.what;
        EXPECT_EQ(f.regular_files(), (Folder{{"img.bin", f.image}})) << c.what;
    }
}

// ---- links ----

bool can_drop_privileges() { return ::geteuid() == 0 && ::access(SETPRIV.c_str(), X_OK) == 0; }

// Who a planted link belongs to: the running user, or another (user 65534,
// in the fixture's folder opened for it as a shared folder is; root only).
enum class Owner { own, other };

std::vector<Owner> link_owners() {
    if (can_drop_privileges()) return {Owner::own, Owner::other};
    return {Owner::own};
}

const char* link_refusal(Owner owner) {
    return owner == Owner::own ? "it is a symbolic link" : "it is a symbolic link of another user";
}

void plant_link(Fixture& f, const std::string& target, const std::string& name, Owner owner) {
    if (owner == Owner::own) {
        std::filesystem::create_symlink(target, f.file(name));
        return;
    }
    ASSERT_EQ(::chmod(f.dir.path.c_str(), 01777), 0);
    ToolRun r = run_tool_process(SETPRIV, f.dir.path,
                                 {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/ln", "-s", target, name});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(f.file(name).c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 65534u);
}

// A set-uid program (of a third user, where the run may give it away): what
// a planted link would have the new file take.
struct Victim {
    std::string path;
    Bytes bytes = text_bytes(100);
    uid_t uid = ::geteuid();
    explicit Victim(Fixture& f) : path(f.file("victim")) {
        write_file_bytes(path, bytes);
        if (::geteuid() == 0 && ::chown(path.c_str(), 4321, 4321) == 0) uid = 4321;
        EXPECT_EQ(::chmod(path.c_str(), 04755), 0);
    }
    void expect_unchanged(const std::string& what) const {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << what;
        EXPECT_EQ(st.st_mode & 07777, 04755u) << what;
        EXPECT_EQ(st.st_uid, uid) << what;
        EXPECT_EQ(read_file_bytes(path), bytes) << what;
    }
};

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The file at `path` is a new regular file of the running user, mode 0666 & ~umask.
void expect_own_new_file(const std::string& path, const Bytes& bytes, const std::string& what) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << what;
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~current_umask()) << what;
    EXPECT_EQ(read_file_bytes(path), bytes) << what;
}

// A link at an extract target, the running user's or another's, is never
// followed: refused, or with --force replaced by a new file of the running
// user that takes nothing from what the link led to.
TEST(WriteTargets, ExtractsNeverFollowALink) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string written;  // the link's name
        Bytes bytes;
    };
    const Bytes kbc = kbc_block(0x10, 1);
    const Case cases[] = {
        {"--to --force", {"img.bin", "--force", "--to=out.rom", "/vga", "extract"}, "out.rom", VGA},
        {"keyboard block --to --force", {"img.bin", "--force", "--to=kbc.bin", "/KBC", "extract"}, "kbc.bin", kbc},
        {"--extract-all --force", {"img.bin", "--force", "--extract-all=."}, "one.rom", VGA},
    };
    for (Owner owner : link_owners()) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (owner == Owner::own ? " (own link)" : " (other's link)");
            Fixture f;
            Victim victim(f);
            plant_link(f, victim.path, c.written, owner);
            ToolRun r = f.run(c.args);
            EXPECT_EQ(r.status, 0) << what << r.out << r.err;
            victim.expect_unchanged(what);
            expect_own_new_file(f.file(c.written), c.bytes, what);
        }
        // Without --force the link is refused, and stays: named by --to or
        // typed at the prompt.
        for (bool typed : {false, true}) {
            Fixture f;
            Victim victim(f);
            plant_link(f, victim.path, "out.rom", owner);
            ToolRun r = typed ? f.run({"img.bin", "/vga", "extract"}, "out.rom\n")
                              : f.run({"img.bin", "--to=out.rom", "/vga", "extract"});
            EXPECT_TRUE(contains(r.out, std::string("Can't extract to out.rom: ") + link_refusal(owner))) << r.out;
            EXPECT_EQ(kind_at(f.file("out.rom")), S_IFLNK);
            victim.expect_unchanged(typed ? "typed" : "--to");
        }
    }
    // Root's link to standard output too: "-" is standard output.
    if (kind_at("/dev/stdout") == S_IFLNK) {
        Fixture f;
        ToolRun r = f.run({"img.bin", "--to=/dev/stdout", "/vga", "extract"});
        EXPECT_TRUE(contains(r.out, "Can't extract to /dev/stdout: it is a symbolic link")) << r.out;
        EXPECT_EQ(f.regular_files(), (Folder{{"img.bin", f.image}}));
    }
}

TEST(WriteTargets, OutputAndBackupRefuseALinkUnlessForced) {
    Fixture probe;
    Bytes released = released_acpi(probe);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string link;
        std::string refused_head;
    };
    const Case cases[] = {
        {"--output", {"img.bin", "--output=out.bin", "/acpi", "release"}, "out.bin", "tarven: --output=out.bin: "},
        {"backup", {"img.bin", "--backup", "/acpi", "release"}, "img.bin.bak", "tarven: the backup img.bin.bak: "},
    };
    for (Owner owner : link_owners()) {
        for (const Case& c : cases) {
            Fixture f;
            Victim victim(f);
            plant_link(f, victim.path, c.link, owner);
            ToolRun refused = f.run(c.args);
            EXPECT_EQ(refused.status, 2) << c.what;
            EXPECT_EQ(refused.err, c.refused_head + link_refusal(owner) + " (--force replaces the link)\n") << c.what;
            EXPECT_EQ(kind_at(f.file(c.link)), S_IFLNK) << c.what;
            EXPECT_EQ(read_file_bytes(f.file("img.bin")), f.image) << c.what;
            victim.expect_unchanged(c.what);

            std::vector<std::string> forced = c.args;
            forced.push_back("--force");
            ToolRun r = f.run(forced);
            EXPECT_EQ(r.status, 0) << c.what << r.err;
            victim.expect_unchanged(c.what);
            EXPECT_EQ(kind_at(f.file(c.link)), S_IFREG) << c.what;
            EXPECT_EQ(read_file_bytes(f.file(c.link)), c.link == "out.bin" ? released : f.image) << c.what;
            struct stat st {};
            ASSERT_EQ(::lstat(f.file(c.link).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
            EXPECT_EQ(st.st_mode & 06000, 0u) << c.what;
        }
    }
}

// ---- collisions with the run's own files ----

TEST(WriteTargets, BackupOrOutputThatWouldReplaceAFileOfTheRunRefusesTheRun) {
    Fixture f;
    write_file_bytes(f.file("img"), f.image);
    write_file_bytes(f.file("vga.rom"), VGA);
    write_file_bytes(f.file("img.bin.rom"), VGA);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"the image", {"img.bin", "/acpi", "release", "--output=img", "--suffix=.bin"},
         "tarven: the backup img.bin would replace the image of this run\n"},
        {"an add-in", {"img.bin", "/vga", "img.bin.rom", "--suffix=.rom"},
         "tarven: the backup img.bin.rom would replace img.bin.rom, a file of this run\n"},
        {"an extract target", {"img.bin", "--force", "--to=img.bin.rom", "/vga", "extract", "--suffix=.rom"},
         "tarven: the backup img.bin.rom would replace an extract target of this run\n"},
        {"--output onto an add-in", {"img.bin", "/vga", "vga.rom", "--output=vga.rom"},
         "tarven: --output=vga.rom would replace vga.rom, a file of this run\n"},
    };
    const Folder before = f.regular_files();
    for (const Case& c : cases) {
        ToolRun r = f.run(c.args);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(f.regular_files(), before) << c.what;
    }
}

// An add-in the run has read is never replaced by an extract of the same
// run, whether --to names it or it is typed at the prompt.
TEST(WriteTargets, ExtractOntoAnAddInOfTheRunIsRefused) {
    Fixture f;
    const Bytes addin = option_rom(0x2222, 0x0002, 0x1000, 3);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {"--to", {"img.bin", "/vga", "vga.rom", "--force", "--slot=1", "--to=vga.rom", "/vga", "extract"}, ""},
        {"typed", {"img.bin", "/vga", "vga.rom", "/vga", "extract"}, "1\nvga.rom\n"},
    };
    for (const Case& c : cases) {
        write_file_bytes(f.file("img.bin"), f.image);
        write_file_bytes(f.file("vga.rom"), addin);
        ToolRun r = f.run(c.args, c.input);
        EXPECT_TRUE(contains(r.out + r.err, "Can't extract to vga.rom: it is an add-in of this run")) << c.what << r.out;
        EXPECT_EQ(read_file_bytes(f.file("vga.rom")), addin) << c.what;
    }
}

// A replaced --output file and a backup keep owner and permissions but never
// set-id bits.
TEST(WriteTargets, ReplacedOutputAndBackupLoseSetIdBits) {
    Fixture f;
    write_file_bytes(f.file("out.bin"), Bytes{'o'});
    ASSERT_EQ(::chmod(f.file("out.bin").c_str(), 06750), 0);
    ASSERT_EQ(::chmod(f.file("img.bin").c_str(), 06640), 0);
    ToolRun r = f.run({"img.bin", "--output=out.bin", "--backup", "/acpi", "release"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto mode = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(f.file(name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("out.bin"), 0750u);
    EXPECT_EQ(mode("out.bin.bak"), 0750u);
    EXPECT_EQ(read_file_bytes(f.file("out.bin.bak")), Bytes{'o'});
    EXPECT_EQ(f.run({"img.bin", "--backup", "/acpi", "release"}).status, 0);
    EXPECT_EQ(mode("img.bin.bak"), 0640u);
}

// Only the image's own in-place commit keeps its whole mode.
TEST(WriteTargets, InPlaceCommitKeepsTheImagesMode) {
    Fixture f;
    ASSERT_EQ(::chmod(f.file("img.bin").c_str(), 06640), 0);
    ToolRun r = f.run({"img.bin", "/acpi", "release"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(read_file_bytes(f.file("img.bin")), f.image);
    struct stat st {};
    ASSERT_EQ(::stat(f.file("img.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (::geteuid() != 0)
        GTEST_SKIP() << "the set-id bits need root: the kernel clears set-user-id when anyone else writes the file";
    EXPECT_EQ(st.st_mode & 07777, 06640u);
}

TEST(WriteTargets, ExtractAllNeverWritesOverTheImage) {
    Fixture f;
    ASSERT_EQ(::mkdir(f.file("dir").c_str(), 0755), 0);
    write_file_bytes(f.file("dir/manifest.json"), f.image);
    ToolRun r = f.run({"dir/manifest.json", "--extract-all=dir", "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "dir/manifest.json is the image of this run; nothing is extracted")) << r.err;
    EXPECT_EQ(read_file_bytes(f.file("dir/manifest.json")), f.image);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.file("dir")), {}), 1);
}

}  // namespace
