// A name about to be written, resolved once: each folder on the way opened
// in turn without letting the kernel follow a link, and a link followed only
// when it belongs to the running user or root (the rule the kernel itself
// applies in sticky folders). What is written then goes relative to the
// folder reached, so no swap of a name on the way can send it elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

// An open descriptor that closes with its holder.
struct FileHandle {
    int fd = -1;
    FileHandle() = default;
    explicit FileHandle(int opened) : fd(opened) {}
    FileHandle(FileHandle&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }
    void reset(int opened = -1);
};

enum class PathEnd : uint8_t {
    in_folder,     // `leaf` in `folder`: nothing there, a file, or a link the walk stopped at
    descriptor,    // one of this process's own open descriptors (/dev/stdout, /dev/fd/N)
    opened,        // a file reached through another link of /proc, open in `opened` (O_PATH)
    foreign_link,  // a link of another user: `link` names it as walked
    failed,        // a folder on the way is missing or no folder, or the links loop: errno in `error`
};

// What a walk stops at when the last name is a link.
enum class LastLink : uint8_t {
    follow,  // a trusted link is followed; another user's ends the walk (foreign_link)
    stop,    // the link itself, whoever's: it is to be replaced
};

struct TrustedPath {
    PathEnd end = PathEnd::failed;
    FileHandle folder;        // in_folder, and foreign_link at the name: the folder holding `leaf`
    std::string folder_text;  // that folder as a path, links resolved ("" or ending in '/')
    std::string leaf;         // the last name in it; "." for a name that is a folder itself
    bool followed = false;    // a link was followed: folder_text + leaf is not the name as given
    std::string link;         // foreign_link: the link, as the walk met it ("sticky/sub")
    bool link_at_name = false;  // foreign_link: it is the last name as given, which --force may replace
    int descriptor = -1;      // descriptor: its number
    FileHandle opened;        // opened: the file
    int error = 0;            // failed: why
};

// Walks `name` ("" is no name: failed). The folder is opened for reading
// where it may be (so that it can be flushed), else as a path only.
TrustedPath trusted_path_walk(const std::string& name, LastLink last);
// Whether a link of this owner may be followed.
bool trusted_link_owner(uid_t owner);
