// Opening, locking and committing the image file.
#include "platform/image_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/lock_wait.h"

namespace {

int64_t now_ms() { return lock_clock_ms(); }

// The lock by the deadline; a wait of over a second is said once. False
// only when another holder kept it past the deadline.
bool lock_within(ImageFile& image, int operation, int64_t deadline) {
    LockNotice notice{image.con, image.name, image.wait_said};
    bool locked = flock_until(image.fd, operation, deadline, notice);
    image.wait_said = notice.said;
    return locked;
}

bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the path still names the file behind fd.
bool still_named(const ImageFile& image) {
    struct stat now {};
    return ::stat(image.path.c_str(), &now) == 0 && same_identity(now, image.st);
}

// Opens the resolved path; O_NONBLOCK keeps a FIFO from blocking the open.
int open_path(ImageFile& image, bool may_write) {
    image.write_error = 0;
    image.opened_for_writing = false;
    if (may_write) {
        int fd = ::open(image.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            image.opened_for_writing = true;
            return fd;
        }
        image.write_error = errno;
    }
    return ::open(image.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

ImageOpen image_file_open(ImageFile& image, const std::string& name, bool may_write, int lock_wait_ms,
                          std::vector<uint8_t>& bytes) {
    image_file_close(image);
    image.name = name;
    image.exclusive = may_write;
    const int64_t deadline = now_ms() + lock_wait_ms;
    for (;;) {
        char resolved[PATH_MAX];
        if (!::realpath(name.c_str(), resolved)) return ImageOpen::not_found;
        image.path = resolved;
        int fd = open_path(image, may_write);
        if (fd < 0) return ImageOpen::not_found;
        if (::fstat(fd, &image.st) != 0 || !S_ISREG(image.st.st_mode)) {
            ::close(fd);
            return ImageOpen::not_regular;
        }
        if (static_cast<uint64_t>(image.st.st_size) > IMAGE_FILE_LIMIT) {
            ::close(fd);
            return ImageOpen::too_large;
        }
        image.fd = fd;
        if (!lock_within(image, may_write ? LOCK_EX : LOCK_SH, deadline)) {
            image_file_close(image);
            return ImageOpen::locked;
        }
        // Another run may have committed while this one waited: its rename put
        // a new file under the name, and the lock is on the old one.
        if (still_named(image)) break;
        image_file_close(image);
        if (now_ms() >= deadline) return ImageOpen::locked;
    }
    if (!file_read_fd(image.fd, static_cast<size_t>(image.st.st_size) + 1, bytes)) {
        image_file_close(image);
        return ImageOpen::read_failed;
    }
    return ImageOpen::opened;
}

bool image_file_commit(ImageFile& image, const std::vector<uint8_t>& bytes, int lock_wait_ms, CommitNotes& notes) {
    if (!image.exclusive) {
        // Shared holders may read together; a writer must be alone.
        if (!lock_within(image, LOCK_EX, now_ms() + lock_wait_ms)) {
            notes.error = "it is being edited by another tarven run";
            return false;
        }
        image.exclusive = true;
    }
    if (!still_named(image)) {
        // Two readers fixing the same checksum write the same bytes: the
        // later one finds its work done.
        if (file_holds(image.path, bytes)) return true;
        notes.error = "another tarven run changed it meanwhile";
        return false;
    }
    if (!image.opened_for_writing) {
        int err = image.write_error;
        if (err == 0) {
            int fd = ::open(image.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            else err = errno;
        }
        if (err != 0) {
            notes.error = std::strerror(err);
            return false;
        }
    }
    notes.shown = image.name;
    if (!file_commit(image.path, bytes, &image.st, true, notes)) return false;
    if (image.st.st_nlink > 1) {
        unsigned long others = static_cast<unsigned long>(image.st.st_nlink) - 1;
        notes.warnings.push_back(image.name + " had " + std::to_string(others) + " other name" +
                                 (others == 1 ? "" : "s") + " (hard link" + (others == 1 ? "" : "s") +
                                 "); " + (others == 1 ? "it keeps" : "they keep") + " the old image");
    }
    return true;
}

void image_file_close(ImageFile& image) {
    if (image.fd >= 0) ::close(image.fd);
    image.fd = -1;
}
