// What the build's checks found out about each manifest entry, for the edit
// that follows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "ops/build/build.h"
#include "ops/build/manifest.h"
#include "platform/folder_read.h"

// The files of an entry of a form held as a folder, read whole in the
// manifest's order: those there, and those listed but missing (their parts
// are left out of the join).
struct FolderParts {
    std::vector<std::string> names;           // the files read, in order
    std::vector<std::vector<uint8_t>> bytes;  // each one's bytes
    std::vector<std::string> dropped;         // listed but missing
    std::vector<uint8_t> joined;              // the bytes read, in order: the element's data
};

// One manifest entry with what the checks found out about it.
struct Planned {
    const ManifestEntry* entry = nullptr;
    const ModelElement* element = nullptr;  // the element of base.bin it names, if any
    BuildAction action = BuildAction::kept;
    const FolderFile* file = nullptr;       // the entry's file, open since the checks (none for a folder of parts)
    const FolderParts* parts = nullptr;     // the entry's folder of parts, read since the checks; none for a file
    std::string path;                       // its name in the folder, for messages
    int option = 0;                         // the add option for a changed or new file
    std::string address;
};
