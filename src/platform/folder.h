// Output folders: making one (with its missing parents) and telling whether
// it already holds anything.
#pragma once

#include <string>

enum class FolderState {
    empty,      // a folder with nothing in it (made now, or found so)
    used,       // a folder that already holds entries
    not_folder, // the path names something that is not a folder
    failed,     // it could not be made or read; `error` says why
};

// Makes the folder when it is missing (parents included) and says what it holds.
FolderState folder_prepare(const std::string& path, std::string& error);
// The path of a file inside the folder.
std::string folder_file(const std::string& folder, const std::string& name);
