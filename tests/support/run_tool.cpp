// Whole-process runs of the tool for end-to-end tests.
#include "run_tool.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

}  // namespace

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarven-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path = name.data();
}

ScratchDir::~ScratchDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

ToolRun run_tool_process(const std::string& tool, const std::string& folder, const std::vector<std::string>& args,
                         const std::string& input, const std::vector<std::string>& env) {
    // Runs may go on at the same time in one folder: each gets its own streams.
    static std::atomic<unsigned> runs{0};
    std::string tag = std::to_string(runs++);
    std::string in_path = folder + "/.stdin" + tag, out_path = folder + "/.stdout" + tag,
                err_path = folder + "/.stderr" + tag;
    if (std::FILE* f = std::fopen(in_path.c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    // Everything the child needs is made before the fork: tests fork from
    // several threads at once, and a child of a threaded process may not
    // allocate (another thread may have held the allocator's lock).
    std::vector<std::string> envs = env;
    envs.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> argv, envp;
    std::string program = tool;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) _exit(127);
        int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
        ::execve(tool.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}
