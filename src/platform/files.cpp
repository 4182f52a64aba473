// File helpers over stdio and the POSIX calls that atomic replacement needs.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool file_read_all(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[32768];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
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
    // unlink, not remove: a folder of that name is not ours to delete.
    return ::unlink(name.c_str()) == 0 || errno == ENOENT;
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

namespace {

// Writes all of the bytes to fd; false on a write error.
bool write_fully(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The mode a file created now with 0666 gets.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool file_copy(const std::string& from, const std::string& to, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!file_read_all(from, bytes)) {
        error = std::string("cannot read ") + from + ": " + std::strerror(errno);
        return false;
    }
    std::string temp = file_make_unique(file_folder(to), ".tarven-");
    if (temp.empty()) {
        error = std::string("cannot create a temporary file beside ") + to + ": " + std::strerror(errno);
        return false;
    }
    int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC);
    bool ok = fd >= 0 && write_fully(fd, bytes.data(), bytes.size()) && ::fchmod(fd, new_file_mode()) == 0;
    int saved = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), to.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        error = std::string("cannot write ") + to + ": " + std::strerror(saved);
        ::unlink(temp.c_str());
    }
    return ok;
}

bool file_move(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) {
        error = std::string("cannot rename ") + from + " to " + to + ": " + std::strerror(errno);
        ::unlink(from.c_str());
        return false;
    }
    bool ok = file_copy(from, to, error);
    ::unlink(from.c_str());
    return ok;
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
