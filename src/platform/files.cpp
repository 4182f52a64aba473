// File helpers over stdio and the POSIX calls that atomic replacement needs.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// read() until n bytes or the end of the file; -1 on an error.
ssize_t read_fully(int fd, uint8_t* into, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, into + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

// One read into a buffer of the file's size, as fstat gives it; a file that
// is not regular or grows meanwhile is read on in steps until its end.
bool file_read_all(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    size_t want = 65536;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) want = static_cast<size_t>(st.st_size) + 1;
    bool ok = true;
    size_t have = 0;
    for (;;) {
        bytes.resize(have + want);
        ssize_t got = read_fully(fd, bytes.data() + have, want);
        if (got < 0) {
            ok = false;
            break;
        }
        have += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < want) break;
        want = 65536;
    }
    bytes.resize(have);
    ::close(fd);
    return ok;
}

bool file_holds(const std::string& name, const std::vector<uint8_t>& bytes) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t buf[65536];
    size_t at = 0;
    bool same = true;
    for (;;) {
        ssize_t got = read_fully(fd, buf, sizeof buf);
        if (got < 0) {
            same = false;
            break;
        }
        size_t n = static_cast<size_t>(got);
        if (n > bytes.size() - at || std::memcmp(buf, bytes.data() + at, n) != 0) {
            same = false;
            break;
        }
        at += n;
        if (n < sizeof buf) break;
    }
    ::close(fd);
    return same && at == bytes.size();
}

bool file_write_all(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

bool file_exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

bool file_remove(const std::string& name) {
    return std::remove(name.c_str()) == 0 || errno == ENOENT;
}

bool file_rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string file_folder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string file_make_unique(const std::string& folder, const std::string& prefix) {
    std::string pattern = folder + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return "";
    ::close(fd);
    return std::string(name.data());
}

bool file_replace_atomically(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
    struct stat st;
    mode_t mode = 0644;
    if (::stat(name.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string temp = file_make_unique(file_folder(name), ".tarven-");
    if (temp.empty()) {
        error = "cannot create a temporary file beside " + name;
        return false;
    }
    int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (ok && ::fchmod(fd, mode) != 0) ok = false;
    if (ok && ::fsync(fd) != 0) ok = false;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
        error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), name.c_str()) != 0) {
        error = std::string("cannot rename ") + temp + " to " + name + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool file_read_at_most(const std::string& name, size_t limit, std::vector<uint8_t>& bytes, bool& longer) {
    bytes.clear();
    longer = false;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[32768];
    size_t n;
    while (bytes.size() < limit && (n = std::fread(buf, 1, std::min(sizeof buf, limit - bytes.size()), f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() == limit && std::fgetc(f) != EOF) longer = true;
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
