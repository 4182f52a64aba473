// The walk of a name to be written, one folder at a time.
#include "platform/trusted_path.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        reset(other.fd);
        other.fd = -1;
    }
    return *this;
}

void FileHandle::reset(int opened) {
    if (fd >= 0) ::close(fd);
    fd = opened;
}

bool trusted_link_owner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

namespace {

constexpr int LINK_LIMIT = 40;             // as many links as the kernel follows in one name
constexpr long PROC_FILE_SYSTEM = 0x9fa0;  // statfs's f_type of /proc

// The names of a path, pushed so that the first comes off the back first.
// A path that ends in '/' names a folder: "." stands for that.
void push_names(std::vector<std::string>& pending, const std::string& path) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (!path.empty() && path.back() == '/') names.push_back(".");
    for (auto n = names.rbegin(); n != names.rend(); ++n) pending.push_back(*n);
}

bool on_proc(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_FILE_SYSTEM;
}

// Whether the folder is this process's own /proc/self/fd.
bool own_descriptor_folder(int fd) {
    struct stat here {}, self {};
    return ::fstat(fd, &here) == 0 && ::stat("/proc/self/fd", &self) == 0 && here.st_dev == self.st_dev &&
           here.st_ino == self.st_ino;
}

// The number a name of /proc/self/fd stands for; -1 when it is none.
int descriptor_number(const std::string& name) {
    if (name.empty() || name.size() > 9) return -1;
    int n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The folder part of a path as text, ".." taken back where a name is there to take.
void step_up(std::string& text) {
    if (text.empty() || (text.size() >= 3 && text.compare(text.size() - 3, 3, "../") == 0)) {
        text += "../";
        return;
    }
    if (text == "/") return;
    size_t slash = text.find_last_of('/', text.size() - 2);
    text.erase(slash == std::string::npos ? 0 : slash + 1);
}

std::string link_text(int link_fd, int& error) {
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(link_fd, "", buf, sizeof buf);
    if (n < 0) {
        error = errno;
        return "";
    }
    if (n == 0 || static_cast<size_t>(n) >= sizeof buf) {
        error = n == 0 ? ENOENT : ENAMETOOLONG;
        return "";
    }
    return std::string(buf, static_cast<size_t>(n));
}

TrustedPath failed(int error) {
    TrustedPath r;
    r.error = error;
    return r;
}

// The walk's end in a folder: reopened for reading, so that the commit can
// flush it; a folder that may be searched but not read stays a path.
TrustedPath in_folder(FileHandle& folder, const std::string& text, const std::string& leaf, bool followed) {
    TrustedPath r;
    r.end = PathEnd::in_folder;
    int readable = ::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) folder.reset(readable);
    r.folder = std::move(folder);
    r.folder_text = text;
    r.leaf = leaf;
    r.followed = followed;
    return r;
}

}  // namespace

TrustedPath trusted_path_walk(const std::string& name, LastLink last_link) {
    if (name.empty()) return failed(ENOENT);
    const bool absolute = name[0] == '/';
    FileHandle folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return failed(errno);
    std::string text = absolute ? "/" : "";
    std::vector<std::string> pending;
    push_names(pending, name);
    if (pending.empty()) pending.push_back(".");  // "/" itself
    bool followed = false;
    bool name_expanded = false;  // the last name as given was a link, now followed
    int links = 0;
    while (!pending.empty()) {
        const std::string c = pending.back();
        pending.pop_back();
        const bool last = pending.empty();
        if (c == "." || c == "..") {
            if (c == "..") {
                FileHandle up(::openat(folder.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (up.fd < 0) return failed(errno);
                folder = std::move(up);
                step_up(text);
            }
            if (last) return in_folder(folder, text, ".", followed);
            continue;
        }
        FileHandle here(::openat(folder.fd, c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (here.fd < 0) {
            if (errno == ENOENT && last) return in_folder(folder, text, c, followed);
            return failed(errno);
        }
        struct stat st {};
        if (::fstat(here.fd, &st) != 0) return failed(errno);
        if (!S_ISLNK(st.st_mode)) {
            if (last) return in_folder(folder, text, c, followed);
            if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
            folder = std::move(here);
            text += c + "/";
            continue;
        }
        if (last && last_link == LastLink::stop) return in_folder(folder, text, c, followed);
        if (!trusted_link_owner(st.st_uid)) {
            // Only the name as given may be replaced (--force): the folder that holds it comes along.
            const bool at_name = last && !name_expanded;
            TrustedPath r = at_name ? in_folder(folder, text, c, followed) : TrustedPath{};
            r.end = PathEnd::foreign_link;
            r.link = text + c;
            r.link_at_name = at_name;
            return r;
        }
        if (++links > LINK_LIMIT) return failed(ELOOP);
        followed = true;
        if (on_proc(folder.fd)) {
            // The links of /proc lead to open files and folders of processes,
            // most of which no name reaches: the kernel follows them.
            int n = last ? descriptor_number(c) : -1;
            if (n >= 0 && own_descriptor_folder(folder.fd)) {
                TrustedPath r;
                r.end = PathEnd::descriptor;
                r.descriptor = n;
                r.followed = true;
                return r;
            }
            FileHandle to(::openat(folder.fd, c.c_str(), O_PATH | O_CLOEXEC));
            if (to.fd < 0) return failed(errno);
            if (last) {
                TrustedPath r;
                r.end = PathEnd::opened;
                r.opened = std::move(to);
                r.followed = true;
                return r;
            }
            struct stat dir {};
            if (::fstat(to.fd, &dir) != 0 || !S_ISDIR(dir.st_mode)) return failed(ENOTDIR);
            int error = 0;
            std::string where = link_text(here.fd, error);
            text = !where.empty() && where[0] == '/' ? where + "/" : text + c + "/";
            folder = std::move(to);
            continue;
        }
        int error = 0;
        const std::string target = link_text(here.fd, error);
        if (error != 0) return failed(error);
        if (target[0] == '/') {
            FileHandle root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (root.fd < 0) return failed(errno);
            folder = std::move(root);
            text = "/";
        }
        if (last) name_expanded = true;
        push_names(pending, target);
    }
    return failed(ENOENT);  // not reached: the last name ends the walk
}
