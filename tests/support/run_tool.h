// Runs the built tool as a whole process in a scratch folder, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh empty folder under the system's temporary folder, removed by ~ScratchDir.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs `tool` with the arguments in `folder`, feeding `input` on standard input.
// `env` entries replace the environment (none: an empty one but PATH).
ToolRun run_tool_process(const std::string& tool, const std::string& folder, const std::vector<std::string>& args,
                         const std::string& input = "", const std::vector<std::string>& env = {});

// As run_tool_process, with one stream a pseudo-terminal in raw mode (the
// bytes arrive as written) and the other a file; standard input is empty.
enum class TerminalStream { out, err };
ToolRun run_tool_on_terminal(const std::string& tool, const std::string& folder, const std::vector<std::string>& args,
                             TerminalStream terminal, const std::vector<std::string>& env = {});

// The tool under strace, which can stand in for the kernel's refusals and
// hold a system call back (inject=...:delay_enter=); the tests that need it
// skip where it can't trace (no strace, or ptrace not allowed).
bool strace_works();
// `tool` with `args` under strace with `strace_args`, as run_tool_process
// runs it; strace's own notes are taken out of standard error.
ToolRun run_traced(const std::string& tool, const std::string& folder, const std::vector<std::string>& strace_args,
                   const std::vector<std::string>& args);
