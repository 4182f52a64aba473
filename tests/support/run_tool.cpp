// Whole-process runs of the tool for end-to-end tests.
#include "run_tool.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that can't be opened reads as empty, so a child that failed before creating its streams
// shows only in its status.
std::string slurp(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The argument and environment vectors of a child, made before the fork:
// tests fork from several threads at once, and a child of a threaded process
// may not allocate (another thread may have held the allocator's lock).
struct ChildArgs {
    // Filled completely before the first pointer is taken: a later push_back could move the
    // strings and leave argv and envp dangling.
    std::vector<std::string> strings;
    std::vector<char*> argv, envp;
    ChildArgs(const std::string& tool, const std::vector<std::string>& args, const std::vector<std::string>& env) {
        strings.push_back(tool);
        strings.insert(strings.end(), args.begin(), args.end());
        strings.insert(strings.end(), env.begin(), env.end());
        strings.push_back("PATH=/usr/bin:/bin");
        // Index 0 is the tool itself, hence <=: with two arguments, 0 to 2 go to argv and the
        // entries from 3 on to envp.
        for (size_t i = 0; i < strings.size(); ++i) (i <= args.size() ? argv : envp).push_back(strings[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
    ChildArgs(const ChildArgs&) = delete;  // argv and envp point into strings
    ChildArgs& operator=(const ChildArgs&) = delete;
};

// A death by signal becomes 128 plus its number, as shells report it: SIGKILL (9) gives 137.
int exit_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarven-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
    // own terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path = name.data();
}

ScratchDir::~ScratchDir() {
    std::string cmd = "rm -rf '" + path + "'";
    // A failed removal is only reported, since throwing from a destructor could end the test
    // process.
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

ToolRun run_tool_process(const std::string& tool, const std::string& folder, const std::vector<std::string>& args,
                         const std::string& input, const std::vector<std::string>& env) {
    // Runs may go on at the same time in one folder: each gets its own streams.
    static std::atomic<unsigned> runs{0};
    std::string tag = std::to_string(runs++);
    std::string in_path = folder + "/.stdin" + tag, out_path = folder + "/.stdout" + tag,
                err_path = folder + "/.stderr" + tag;
    // The input is written out and closed before the fork. With files instead of pipes for all
    // three streams, the parent can simply wait, and no full pipe can block either side.
    if (std::FILE* f = std::fopen(in_path.c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    ChildArgs child(tool, args, env);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The stream paths are opened after this change of folder, so `folder` must be absolute; a
        // relative `tool` is looked up from inside it.
        if (::chdir(folder.c_str()) != 0) _exit(127);
        // O_CLOEXEC closes these descriptors at the exec, while the copies that dup2 makes on 0, 1
        // and 2 don't carry the flag and stay open for the tool.
        int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
        ::execve(tool.c_str(), child.argv.data(), child.envp.data());
        // Reached only when execve fails. _exit leaves out the exit handlers and the flushing of
        // stdio buffers inherited from the parent, whose text would otherwise come out twice.
        _exit(127);
    }
    ToolRun run;
    // Waiting comes first: the output files are complete only once the tool has ended.
    run.status = exit_status(pid);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

ToolRun run_tool_on_terminal(const std::string& tool, const std::string& folder, const std::vector<std::string>& args,
                             TerminalStream terminal, const std::vector<std::string>& env) {
    static std::atomic<unsigned> runs{0};
    // This counter is separate from run_tool_process's, but the ".stream" prefix keeps the names
    // apart when both run in one folder.
    std::string file_path = folder + "/.stream" + std::to_string(runs++);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);  // no line-break translation: the tool's bytes as they are
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ChildArgs child(tool, args, env);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) _exit(127);
        int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        int file = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The chosen stream gets the terminal and the other the file, so the two can be told apart
        // afterwards.
        int out = terminal == TerminalStream::out ? slave : file, err = terminal == TerminalStream::err ? slave : file;
        if (in < 0 || file < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
        ::close(slave);
        ::execve(tool.c_str(), child.argv.data(), child.envp.data());
        _exit(127);
    }
    ::close(slave);
    // Read while the tool runs (a full terminal would stop it); the master
    // reports EIO once the child's end is closed.
    std::string screen;
    char buf[4096];
    // The loop can end because the parent has closed its own slave descriptor: with that still
    // open, read would go on waiting after the tool's exit. An interrupted read is tried again,
    // and what had arrived before the end is kept.
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) screen.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(master);
    ToolRun run;
    // Collected after the terminal is drained, and before the file is read, which the tool may
    // write to until it exits.
    run.status = exit_status(pid);
    (terminal == TerminalStream::out ? run.out : run.err) = screen;
    (terminal == TerminalStream::out ? run.err : run.out) = slurp(file_path);
    std::remove(file_path.c_str());
    return run;
}

namespace {

const std::string STRACE = "/usr/bin/strace";

}  // namespace

// Finding the program isn't enough, since ptrace may be refused, so a real trace of /bin/true
// decides. The static keeps the answer, and the trial runs once per process.
bool strace_works() {
    static const bool works = [] {
        if (::access(STRACE.c_str(), X_OK) != 0) return false;
        ScratchDir dir;
        return run_tool_process(STRACE, dir.path, {"-o", "/dev/null", "/bin/true"}).status == 0;
    }();
    return works;
}

// strace's options have to stand before the tool's path; what follows the path belongs to the
// tool. The trace itself goes to /dev/null, and -f carries the tracing into child processes.
// strace ends with the tool's own status, so run.status reads as in an untraced run.
ToolRun run_traced(const std::string& tool, const std::string& folder, const std::vector<std::string>& strace_args,
                   const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-f", "-qq", "-o", "/dev/null"};
    all.insert(all.end(), strace_args.begin(), strace_args.end());
    all.push_back(tool);
    all.insert(all.end(), args.begin(), args.end());
    // A sanitizer build's leak check can't run under ptrace.
    ToolRun run = run_tool_process(STRACE, folder, all, "", {"ASAN_OPTIONS=detect_leaks=0"});
    // strace's own notes ("Requested path ... resolved into ...") are not the tool's.
    std::string err;
    // Goes line by line, each piece keeping its newline; a last line without one runs to the end
    // of the text.
    for (size_t at = 0; at < run.err.size();) {
        size_t end = run.err.find('\n', at);
        end = end == std::string::npos ? run.err.size() : end + 1;
        // strace starts its notes with the name it was called by, here the full path, so the
        // prefix compared is "/usr/bin/strace: ", 15 + 2 = 17 characters. A line shorter than that
        // compares unequal and is kept.
        if (run.err.compare(at, STRACE.size() + 2, STRACE + ": ") != 0) err += run.err.substr(at, end - at);
        at = end;
    }
    run.err = err;
    return run;
}
