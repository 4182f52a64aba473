// What the build's checks found out about each manifest entry, for the edit
// that follows them.
#pragma once

#include <string>

#include "image/chain_model.h"
#include "ops/build/build.h"
#include "ops/build/manifest.h"
#include "image/chain_model.h"
#include "platform/folder_read.h"

// One manifest entry with what the checks found out about it.
struct Planned {
    const ManifestEntry* entry = nullptr;
    const ModelElement* element = nullptr;  // the element of base.bin it names, if any
    BuildAction action = BuildAction::kept;
    const FolderFile* file = nullptr;       // the entry's file, open since the checks
    std::string path;                       // its name in the folder, for messages
    int option = 0;                         // the add option for a changed or new file
    std::string address;
};
