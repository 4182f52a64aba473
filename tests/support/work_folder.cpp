// Entering and leaving a scratch work folder.
#include "work_folder.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

WorkFolder::WorkFolder() : previous_(fs::current_path().string()) { fs::current_path(dir_.path); }

// Steps out of the folder before dir_ is destroyed and removes it. The error_code form keeps a
// failed change from throwing out of the destructor.
WorkFolder::~WorkFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::vector<std::string> WorkFolder::files() const {
    std::vector<std::string> names;
    // The order of the names is unspecified, and subfolders are listed but not entered.
    for (const auto& e : fs::directory_iterator(dir_.path)) names.push_back(e.path().filename().string());
    return names;
}
