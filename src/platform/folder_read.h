// A folder read through one descriptor: the folder is opened once, and each
// of its files is opened once beneath it and read through its own
// descriptor, so that nothing swapped in for a name after a look at it is
// what gets read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The folder, held open.
struct OpenFolder {
    int fd = -1;
    std::string real;  // its path with every link resolved ("" when unknown): where absolute links into it lead
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
};

// Opens the folder (a link to one followed); false with errno set when it
// can't be opened (ENOTDIR: it is no folder).
bool folder_open(OpenFolder& folder, const std::string& path);

// The names in the folder (not "." and ".."), sorted; false when it can't be read.
bool folder_list(const OpenFolder& folder, std::vector<std::string>& names);

enum class FolderEntry {
    file,         // a regular file, or a symbolic link that leads to one inside the folder
    missing,      // nothing of that name
    dangling,     // a symbolic link that leads to nothing
    not_regular,  // a folder, device, FIFO, ... (links followed)
    leads_out,    // a symbolic link that leads out of the folder (or through a place outside it)
    link_loop,    // symbolic links that lead to each other without end
    unreadable,   // there, but it can't be opened: `error` says why
};

// One file of an open folder, opened once: it is read through this
// descriptor only.
struct FolderFile {
    int fd = -1;
    uint64_t size = 0;  // the size fstat gave at the open
    int error = 0;      // errno of an open that failed
    FolderFile() = default;
    FolderFile(FolderFile&& other) noexcept;
    FolderFile& operator=(FolderFile&& other) noexcept;
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;
    ~FolderFile();
};

// Opens a name of the folder for reading, resolved beneath the folder: a
// symbolic link is followed only while it stays inside it (a relative link,
// or an absolute one into the folder), and a FIFO never holds the open. Only
// a regular file stays open (`file`); the size is the descriptor's own.
FolderEntry folder_open_file(const OpenFolder& folder, const std::string& name, FolderFile& file);

// Opens a folder of the folder beneath it, as folder_open_file opens a
// file: `file` when it is a folder (held open in `sub`), `not_regular` when
// the name leads to anything else. Its files are opened beneath the outer
// folder, by the path "name/file", so that a link in it may lead anywhere
// inside the outer folder and nowhere out.
FolderEntry folder_open_sub(const OpenFolder& folder, const std::string& name, OpenFolder& sub);

// The file from its start: `bytes` holds all of it, or `limit` + 1 bytes
// when it holds more than `limit` (the rest is not read). False on a read
// error.
bool folder_file_read(const FolderFile& file, uint64_t limit, std::vector<uint8_t>& bytes);
