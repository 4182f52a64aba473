// Runs ended by SIGTERM at any moment: nothing of the run is left behind,
// and the image is the old one or the new one, whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "builder.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts the tool in `folder` with TMPDIR set, sends SIGTERM after `delay`
// and returns the wait status.
int run_and_terminate(const std::string& folder, const std::vector<std::string>& args, std::chrono::microseconds delay) {
    std::string tmpdir = "TMPDIR=" + folder + "/tmp";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) _exit(127);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<std::string> copy = args;
        std::vector<char*> argv = {const_cast<char*>(TOOL.c_str())};
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {tmpdir.data(), nullptr};
        ::execve(TOOL.c_str(), argv.data(), envp);
        _exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

struct InterruptCase {
    const char* what;
    Bytes addin;  // added with "/oem1 ADD.BIN"
};

TEST(Interrupt, SigtermDuringPackOrCommitLeavesNothingBehind) {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    Bytes old_image = build_image(l);
    const InterruptCase cases[] = {
        // Too large for the image: the run is mostly the pack, then a refusal.
        {"pack of a large add-in", random_bytes(12u << 20, 5)},
        // Fits: the run ends in the commit.
        {"commit of a small add-in", random_bytes(20000, 6)},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0700), 0);
        write_file_bytes(dir.file("ADD.BIN"), c.addin);
        write_file_bytes(dir.file("img.bin"), old_image);
        auto start = std::chrono::steady_clock::now();
        ToolRun whole = run_tool_process(TOOL, dir.path, {"img.bin", "/oem1", "ADD.BIN"});
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_EQ(whole.status, 0);
        // Delays over the whole run, in about 30 steps, whatever the build's speed.
        const auto until = took * 12 / 10;
        const auto step = std::max(took / 30, std::chrono::microseconds(200));
        Bytes new_image = read_file_bytes(dir.file("img.bin"));
        std::filesystem::remove(dir.file("bios.rom"));

        // A loaded machine can shift the moments the sweep hits: sweep again
        // (every run is checked alike) until both kinds of moment were met.
        const bool want_after_pack = c.addin.size() < 0x10000;
        int interrupted = 0, interrupted_after_pack = 0;
        for (int sweep = 0; sweep < 5 && (interrupted == 0 || (want_after_pack && interrupted_after_pack == 0));
             ++sweep) {
            for (auto delay = std::chrono::microseconds(0); delay <= until; delay += step) {
                write_file_bytes(dir.file("img.bin"), old_image);
                int status = run_and_terminate(dir.path, {"img.bin", "/oem1", "ADD.BIN"}, delay);
                bool killed = WIFSIGNALED(status);
                if (killed) {
                    ASSERT_EQ(WTERMSIG(status), SIGTERM);
                    ++interrupted;
                } else {
                    ASSERT_EQ(WEXITSTATUS(status), 0);
                }
                Bytes now = read_file_bytes(dir.file("img.bin"));
                ASSERT_TRUE(now == old_image || now == new_image) << "delay " << delay.count();
                EXPECT_EQ(names_in(dir.file("tmp")), std::vector<std::string>{}) << "delay " << delay.count();
                std::vector<std::string> left = names_in(dir.path);
                bool packed = std::find(left.begin(), left.end(), "bios.rom") != left.end();
                if (killed && packed) ++interrupted_after_pack;
                if (packed) std::filesystem::remove(dir.file("bios.rom"));
                EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"ADD.BIN", "img.bin", "tmp"}))
                    << "delay " << delay.count();
                if (!killed && delay > std::chrono::milliseconds(5)) break;  // the run now ends before the signal
            }
        }
        EXPECT_GT(interrupted, 0);
        if (want_after_pack) {
            EXPECT_GT(interrupted_after_pack, 0) << "no signal came between pack and end";
        }
    }
}

}  // namespace
