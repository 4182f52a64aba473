// What stands at the names the tool writes, as whole-process runs: FIFOs
// and character devices written into, folders and sockets refused,
// standard output for "-", links of one's own followed and another user's
// refused, and a backup or an extract-all file that would replace a file of
// the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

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

// A run writing to standard output, and the same run writing "ref".
struct StdoutCase {
    const char* what;
    std::vector<std::string> to_stdout;
    std::vector<std::string> to_file;
    const Bytes* expected;
};

// Both runs write the expected bytes, and the piped run's messages, all on
// standard error, are the filed run's with "ref" for each of `names`.
void expect_stdout_as_the_file(Fixture& f, const StdoutCase& c, const std::vector<const char*>& names) {
    ToolRun piped = f.run(c.to_stdout);
    ToolRun filed = f.run(c.to_file);
    EXPECT_EQ(piped.status, 0) << c.what << piped.err;
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), *c.expected) << c.what;
    EXPECT_EQ(read_file_bytes(f.file("ref")), *c.expected) << c.what;
    std::filesystem::remove(f.file("ref"));
    std::string err = piped.err;
    for (const char* name : names)
        for (size_t at; (at = err.find(name)) != std::string::npos;) err.replace(at, std::strlen(name), "ref");
    EXPECT_EQ(err, filed.out) << c.what;
}

TEST(WriteTargets, DashWritesTheBytesToStandardOutputAndTheTextToStandardError) {
    Fixture f;
    Bytes released = released_acpi(f);
    const StdoutCase cases[] = {
        {"--to=-", {"img.bin", "--to=-", "/vga", "extract"}, {"img.bin", "--to=ref", "/vga", "extract"}, &VGA},
        {"--output=-", {"img.bin", "--output=-", "/acpi", "release"}, {"img.bin", "--output=ref", "/acpi", "release"},
         &released},
    };
    for (const StdoutCase& c : cases) {
        expect_stdout_as_the_file(f, c, {});
        EXPECT_EQ(f.regular_files(), (Folder{{"img.bin", f.image}})) << c.what;
    }
}

// ---- links ----

bool can_drop_privileges() { return ::geteuid() == 0 && ::access(SETPRIV.c_str(), X_OK) == 0; }

// Runs a command as user 65534, in the fixture's folder.
ToolRun as_other_user(Fixture& f, const std::vector<std::string>& command) {
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    args.insert(args.end(), command.begin(), command.end());
    return run_tool_process(SETPRIV, f.dir.path, args);
}

// A link `name` (relative to the fixture's folder) to `target`, made by user
// 65534 in `folder`, opened for it as a shared folder is.
void plant_other_users_link(Fixture& f, const std::string& target, const std::string& name, const std::string& folder = ".") {
    ASSERT_EQ(::chmod(f.dir.path.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(f.file(folder).c_str(), 01777), 0);
    ToolRun r = as_other_user(f, {"/bin/ln", "-s", target, name});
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
    explicit Victim(Fixture& f, const std::string& name = "victim") : path(f.file(name)) {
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

mode_t mode_at(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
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

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A link of one's own at a target is followed: the file it leads to (in
// another folder) gets the new bytes through a commit beside it, the link
// stays a link, and nothing else appears in either folder. An extract makes
// a new file of the running user there; --output keeps the replaced file's
// mode, a backup the image's. A link to nothing makes the file where it leads.
TEST(WriteTargets, OwnLinksAreFollowed) {
    Fixture probe;
    Bytes released = released_acpi(probe);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string link;          // to real/target, which holds 'o' with mode 0640
        const Bytes* expected;
        mode_t mode;               // the target's mode after the run; 0: a new file's
    };
    const Case cases[] = {
        {"--to", {"img.bin", "--force", "--to=lnk", "/vga", "extract"}, "", "lnk", &VGA, 0},
        {"typed, no long option", {"img.bin", "/vga", "extract"}, "lnk\n", "lnk", &VGA, 0},
        {"--output", {"img.bin", "--output=lnk", "/acpi", "release"}, "", "lnk", &released, 0640},
        {"backup", {"img.bin", "--backup", "/acpi", "release"}, "", "img.bin.bak", &probe.image, 0604},
        {"--build --output", {"--build=tree", "--output=lnk"}, "", "lnk", &probe.image, 0640},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_EQ(f.run({"img.bin", "--extract-all=tree"}).status, 0);
        std::filesystem::create_directory(f.file("real"));
        write_file_bytes(f.file("real/target"), Bytes{'o'});
        ASSERT_EQ(::chmod(f.file("real/target").c_str(), 0640), 0);
        ASSERT_EQ(::chmod(f.file("img.bin").c_str(), 0604), 0);
        std::filesystem::create_symlink("real/target", f.file(c.link));
        const std::vector<std::string> before = names_in(f.dir.path);
        ToolRun r = f.run(c.args, c.input);
        EXPECT_EQ(r.status, 0) << c.what << r.out << r.err;
        EXPECT_EQ(kind_at(f.file(c.link)), S_IFLNK) << c.what;
        EXPECT_EQ(read_file_bytes(f.file("real/target")), *c.expected) << c.what;
        if (c.mode) {
            EXPECT_EQ(mode_at(f.file("real/target")), c.mode) << c.what;
        } else {
            expect_own_new_file(f.file("real/target"), *c.expected, c.what);
        }
        EXPECT_EQ(names_in(f.file("real")), std::vector<std::string>{"target"}) << c.what;
        EXPECT_EQ(names_in(f.dir.path), before) << c.what;
    }
    // A link to nothing: the new file is made where it leads.
    Fixture f;
    std::filesystem::create_directory(f.file("real"));
    std::filesystem::create_symlink("real/new.rom", f.file("lnk"));
    ToolRun r = f.run({"img.bin", "--to=lnk", "/vga", "extract"});
    EXPECT_TRUE(contains(r.out, "[VGA-1] ROM is extracted")) << r.out;
    EXPECT_EQ(kind_at(f.file("lnk")), S_IFLNK);
    expect_own_new_file(f.file("real/new.rom"), VGA, "link to nothing");
    // --extract-all's DIR a link of one's own: the files go into the folder it leads to.
    std::filesystem::create_directory(f.file("real/tree"));
    std::filesystem::create_symlink("real/tree", f.file("dirlink"));
    r = f.run({"img.bin", "--extract-all=dirlink"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kind_at(f.file("dirlink")), S_IFLNK);
    EXPECT_EQ(read_file_bytes(f.file("real/tree/one.rom")), VGA);
    EXPECT_TRUE(std::filesystem::exists(f.file("real/tree/manifest.json")));
}

// --strict keeps what the link leads to, not the link: a run that fails
// after an extract through a link of one's own puts the file back.
TEST(WriteTargets, StrictRunThatFailsPutsBackTheFileALinkLeadsTo) {
    Fixture f;
    std::filesystem::create_directory(f.file("real"));
    write_file_bytes(f.file("real/target"), Bytes{'o'});
    std::filesystem::create_symlink("real/target", f.file("lnk"));
    ToolRun r = f.run({"img.bin", "--strict", "--force", "--to=lnk", "/vga", "extract", "/pci", "release"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file_bytes(f.file("real/target")), Bytes{'o'});
    EXPECT_EQ(kind_at(f.file("lnk")), S_IFLNK);
    EXPECT_EQ(names_in(f.file("real")), std::vector<std::string>{"target"});
}

// A link of one's own (or root's) that leads to a stream is written into:
// /dev/stdout, a pipe given as descriptor 3, bash's process substitution,
// a link to a FIFO. Standard output's name moves the run's text to standard
// error, as "-" does.
TEST(WriteTargets, LinksToStreamsAreWrittenInto) {
    Fixture f;
    Bytes released = released_acpi(f);
    ASSERT_EQ(f.run({"img.bin", "--extract-all=tree"}).status, 0);
    const StdoutCase named[] = {
        {"--to=/dev/stdout", {"img.bin", "--to=/dev/stdout", "/vga", "extract"}, {"img.bin", "--to=ref", "/vga", "extract"}, &VGA},
        {"--output=/dev/stdout", {"img.bin", "--output=/dev/stdout", "/acpi", "release"},
         {"img.bin", "--output=ref", "/acpi", "release"}, &released},
        {"--output=/dev/fd/1", {"img.bin", "--output=/dev/fd/1", "/acpi", "release"},
         {"img.bin", "--output=ref", "/acpi", "release"}, &released},
        {"--build --output=/dev/stdout", {"--build=tree", "--output=/dev/stdout"}, {"--build=tree", "--output=ref"}, &f.image},
    };
    for (const StdoutCase& c : named) expect_stdout_as_the_file(f, c, {"/dev/stdout", "/dev/fd/1"});
    struct Piped {
        const char* what;
        std::string command;  // in bash; the bytes reach "got" through a pipe
        const Bytes* expected;
    };
    ASSERT_EQ(::mkfifo(f.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("pipe", f.file("to-pipe"));
    const Piped piped[] = {
        {"--to=/dev/fd/3", "(" + TOOL + " img.bin --to=/dev/fd/3 /vga extract 3>&1 >/dev/null) | cat > got", &VGA},
        {"--output=/dev/fd/3", "(" + TOOL + " img.bin --output=/dev/fd/3 /acpi release 3>&1 >/dev/null) | cat > got",
         &released},
        {"process substitution", TOOL + " img.bin --to=>(cat > got) /vga extract >/dev/null; s=$?; wait $!; exit $s", &VGA},
        {"link to a FIFO", "timeout 20 cat pipe > got & " + TOOL + " img.bin --to=to-pipe /vga extract >/dev/null; s=$?; wait; exit $s",
         &VGA},
    };
    for (const Piped& c : piped) {
        ToolRun r = run_tool_process("/bin/bash", f.dir.path, {"-c", c.command});
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(read_file_bytes(f.file("got")), *c.expected) << c.what;
        EXPECT_EQ(kind_at(f.file("pipe")), S_IFIFO) << c.what;
        EXPECT_EQ(kind_at(f.file("to-pipe")), S_IFLNK) << c.what;
        std::filesystem::remove(f.file("got"));
        EXPECT_EQ(f.regular_files(), (Folder{{"img.bin", f.image}})) << c.what;
    }
}

// Another user's link at a target is refused, and with --force replaced by
// a new file of the running user that takes nothing from what it led to.
TEST(WriteTargets, AnotherUsersLinkIsRefusedUnlessForced) {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root and setpriv to plant another user's link";
    Fixture probe;
    Bytes released = released_acpi(probe);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string link;
        std::string refused;  // on standard error (status 2), or in the extract's text
        const Bytes* written;
        bool new_file;  // an extract's new file, not a replaced one's mode
    };
    const Bytes kbc = kbc_block(0x10, 1);
    const Case cases[] = {
        {"--to", {"img.bin", "--to=out.rom", "/vga", "extract"}, "", "out.rom",
         "Can't extract to out.rom: it is a symbolic link of another user", &VGA, true},
        {"keyboard block --to", {"img.bin", "--to=kbc.bin", "/KBC", "extract"}, "", "kbc.bin",
         "Can't extract to kbc.bin: it is a symbolic link of another user", &kbc, true},
        {"typed", {"img.bin", "--quiet", "/vga", "extract"}, "out.rom\n", "out.rom",
         "Can't extract to out.rom: it is a symbolic link of another user", &VGA, true},
        {"--output", {"img.bin", "--output=out.bin", "/acpi", "release"}, "", "out.bin",
         "tarven: --output=out.bin: it is a symbolic link of another user (--force replaces the link)\n", &released, false},
        {"backup", {"img.bin", "--backup", "/acpi", "release"}, "", "img.bin.bak",
         "tarven: the backup img.bin.bak: it is a symbolic link of another user (--force replaces the link)\n",
         &probe.image, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        Victim victim(f);
        plant_other_users_link(f, "victim", c.link);
        ToolRun refused = f.run(c.args, c.input);
        if (c.refused.back() == '\n') {
            EXPECT_EQ(refused.status, 2) << c.what;
            EXPECT_EQ(refused.err, c.refused) << c.what;
        } else {
            EXPECT_TRUE(contains(refused.out, c.refused)) << c.what << refused.out;
        }
        EXPECT_EQ(kind_at(f.file(c.link)), S_IFLNK) << c.what;
        EXPECT_EQ(read_file_bytes(f.file("img.bin")), f.image) << c.what;
        victim.expect_unchanged(c.what);

        std::vector<std::string> forced = c.args;
        forced.push_back("--force");
        ToolRun r = f.run(forced, c.input);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        victim.expect_unchanged(c.what);
        if (c.new_file) {
            expect_own_new_file(f.file(c.link), *c.written, c.what);
            continue;
        }
        EXPECT_EQ(kind_at(f.file(c.link)), S_IFREG) << c.what;
        EXPECT_EQ(read_file_bytes(f.file(c.link)), *c.written) << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(f.file(c.link).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
        EXPECT_EQ(st.st_mode & 06000, 0u) << c.what;
    }
}

// The files of --extract-all's folder are its own: with --force a link
// there, the running user's or another's, is replaced, never followed.
TEST(WriteTargets, ExtractAllReplacesLinksInItsFolder) {
    for (bool other : {false, true}) {
        if (other && !can_drop_privileges()) continue;
        Fixture f;
        Victim victim(f);
        if (other) plant_other_users_link(f, "victim", "one.rom");
        else std::filesystem::create_symlink("victim", f.file("one.rom"));
        ToolRun r = f.run({"img.bin", "--force", "--extract-all=."});
        EXPECT_EQ(r.status, 0) << r.err;
        victim.expect_unchanged(other ? "other's link" : "own link");
        expect_own_new_file(f.file("one.rom"), VGA, other ? "other's link" : "own link");
    }
}

// Another user's link higher up the path (here in a sticky folder, leading
// into a folder of the running user's) is refused for every target, --force
// or not, and nothing is written where it leads.
TEST(WriteTargets, AnotherUsersLinkHigherUpThePathIsRefused) {
    if (!can_drop_privileges()) GTEST_SKIP() << "needs root and setpriv to plant another user's link";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string refused;  // the whole of standard error for status 2, else a part of standard error or output
        int status;
    };
    const std::string higher_up = "sticky/sub is a symbolic link of another user";
    const Case cases[] = {
        {"--to", {"img.bin", "--to=sticky/sub/x", "/vga", "extract"}, "Can't extract to sticky/sub/x: " + higher_up, 0},
        {"--output", {"img.bin", "--output=sticky/sub/x", "/acpi", "release"},
         "tarven: --output=sticky/sub/x: " + higher_up + "\n", 2},
        {"backup", {"sticky/sub/img.bin", "--backup", "/acpi", "release"},
         "tarven: the backup sticky/sub/img.bin.bak: " + higher_up + "\n", 2},
        {"--extract-all", {"img.bin", "--extract-all=sticky/sub/x"},
         "Can't write sticky/sub/x: " + higher_up + "; nothing is extracted", 1},
        {"--extract-all, the link itself", {"img.bin", "--extract-all=sticky/sub"},
         "Can't write sticky/sub: " + higher_up + "; nothing is extracted", 1},
        {"--build --output", {"--build=tree", "--output=sticky/sub/x"},
         "tarven: --output=sticky/sub/x: " + higher_up + "\n", 2},
    };
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            const std::string what = std::string(c.what) + (force ? " --force" : "");
            Fixture f;
            ASSERT_EQ(f.run({"img.bin", "--extract-all=tree"}).status, 0);
            ASSERT_EQ(::mkdir(f.file("private").c_str(), 0700), 0);
            write_file_bytes(f.file("private/img.bin"), f.image);
            ASSERT_EQ(::mkdir(f.file("sticky").c_str(), 0755), 0);
            plant_other_users_link(f, "../private", "sticky/sub", "sticky");
            std::vector<std::string> args = c.args;
            if (force) args.push_back("--force");
            ToolRun r = f.run(args);
            EXPECT_EQ(r.status, c.status) << what << r.out << r.err;
            if (c.status == 2) EXPECT_EQ(r.err, c.refused) << what;
            else EXPECT_TRUE(contains(r.out + r.err, c.refused)) << what << r.out << r.err;
            EXPECT_EQ(names_in(f.file("private")), std::vector<std::string>{"img.bin"}) << what;
            EXPECT_EQ(read_file_bytes(f.file("private/img.bin")), f.image) << what;
        }
    }
}

// --extract-all's DIR swapped for a link after the run opened it (the lock
// on the folder held back a second and a half): the run's own or another
// user's link to a private folder, planted where both may write. The files
// go into the folder the run opened, now under another name, and nothing
// into the one the link leads to.
TEST(WriteTargets, ExtractAllFolderSwappedForALinkKeepsItsFiles) {
    if (!strace_works()) GTEST_SKIP() << "strace can't trace here";
    for (bool other : {false, true}) {
        if (other && !can_drop_privileges()) continue;
        const char* what = other ? "another user's link" : "own link";
        Fixture f;
        ASSERT_EQ(::mkdir(f.file("private").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(f.file("shared").c_str(), 0777), 0);
        ASSERT_EQ(::chmod(f.file("shared").c_str(), 0777), 0);  // group-writable, not sticky: any user may rename
        ASSERT_EQ(::mkdir(f.file("shared/out").c_str(), 0755), 0);
        ToolRun run;
        std::thread extract([&] {
            run = run_traced(TOOL, f.dir.path,
                             {"-P", f.file("shared/out"), "-e", "trace=flock", "-e", "inject=flock:delay_enter=1500000:when=1"},
                             {"img.bin", "--extract-all=shared/out"});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string swap = "mv shared/out shared/old && ln -s ../private shared/out";
        if (other) {
            ASSERT_EQ(::chmod(f.dir.path.c_str(), 0755), 0);
            ToolRun swapped = as_other_user(f, {"/bin/sh", "-c", swap});
            EXPECT_EQ(swapped.status, 0) << swapped.err;
        } else {
            EXPECT_EQ(f.shell(swap).status, 0);
        }
        extract.join();
        EXPECT_EQ(run.status, 0) << what << run.err;
        EXPECT_EQ(kind_at(f.file("shared/out")), S_IFLNK) << what;
        EXPECT_EQ(names_in(f.file("private")), std::vector<std::string>{}) << what;
        EXPECT_EQ(read_file_bytes(f.file("shared/old/one.rom")), VGA) << what;
        EXPECT_EQ(read_file_bytes(f.file("shared/old/base.bin")), f.image) << what;
        EXPECT_TRUE(std::filesystem::exists(f.file("shared/old/manifest.json"))) << what;
    }
}

// ---- flushes to disk ----

// The image, --output, the backup and a build's output are flushed to disk
// before and after their rename; an extracted component, which the image
// still holds, is committed whole but not flushed, and an extract-all
// folder is flushed once, after its last file (not at all when every file
// already held its bytes).
TEST(WriteTargets, OnlyImagesAndTheFolderOfAnExtractAreFlushed) {
    if (!strace_works()) GTEST_SKIP() << "strace can't trace here";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        size_t flushes;
        const char* changed = nullptr;  // a file of tree given other bytes first
    };
    const Case cases[] = {
        {"--extract-all into a filled folder", {"img.bin", "--force", "--extract-all=tree"}, 1, "tree/one.rom"},
        {"--extract-all again, nothing to replace", {"img.bin", "--force", "--extract-all=tree"}, 0},
        {"--extract-all into a new folder", {"img.bin", "--extract-all=new"}, 1},
        {"an extract", {"img.bin", "--to=vga.rom", "/vga", "extract"}, 0},
        {"an edit in place", {"img.bin", "/acpi", "release"}, 2},
        {"--output", {"img.bin", "--output=out.bin", "/acpi", "release"}, 2},
        {"--backup", {"img.bin", "--backup", "/acpi", "release"}, 4},
        {"--build --output", {"--build=tree", "--output=built.bin"}, 2},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_EQ(f.run({"img.bin", "--extract-all=tree"}).status, 0);
        if (c.changed) write_file_bytes(f.file(c.changed), Bytes{'x'});
        const std::string log = f.file("flushes.log");
        ToolRun r = run_traced(TOOL, f.dir.path, {"-o", log, "-e", "trace=fsync,fdatasync,sync,syncfs,sync_file_range"}, c.args);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        Bytes text = read_file_bytes(log);
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), c.flushes)
            << c.what << "\n" << std::string(text.begin(), text.end());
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

// Followed, a link still never leads an extract onto a file the run reads:
// the file it leads to is compared by device and inode, a descriptor's too.
TEST(WriteTargets, ExtractThroughALinkOntoAFileOfTheRunIsRefused) {
    Fixture f;
    const Bytes addin = option_rom(0x2222, 0x0002, 0x1000, 3);
    write_file_bytes(f.file("vga.rom"), addin);
    std::filesystem::create_directory(f.file("sub"));
    std::filesystem::create_symlink("../img.bin", f.file("sub/to-image"));
    std::filesystem::create_symlink("vga.rom", f.file("to-addin"));
    struct Case {
        const char* what;
        std::string command;
        const char* refusal;
    };
    const Case cases[] = {
        {"a link to the image", TOOL + " img.bin --to=sub/to-image /vga extract",
         "Can't extract to sub/to-image: it is the image being edited"},
        {"the image as descriptor 3", TOOL + " img.bin --to=/dev/fd/3 /vga extract 3<>img.bin",
         "Can't extract to /dev/fd/3: it is the image being edited"},
        {"a link to an add-in", TOOL + " img.bin /vga vga.rom --force --slot=1 --to=to-addin /vga extract",
         "Can't extract to to-addin: it is an add-in of this run"},
    };
    for (const Case& c : cases) {
        write_file_bytes(f.file("img.bin"), f.image);
        ToolRun r = f.shell(c.command);
        EXPECT_TRUE(contains(r.out + r.err, c.refusal)) << c.what << r.out << r.err;
        EXPECT_EQ(read_file_bytes(f.file("vga.rom")), addin) << c.what;
        EXPECT_EQ(kind_at(f.file("sub/to-image")), S_IFLNK) << c.what;
        // The add of the last case changes the image; the extracts leave it.
        if (c.command.find("vga.rom") == std::string::npos) {
            EXPECT_EQ(read_file_bytes(f.file("img.bin")), f.image) << c.what;
        }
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
