// A fresh empty folder that is the current one while the object lives: the
// operations write their work files in the current folder.
#pragma once

#include <string>
#include <vector>

#include "run_tool.h"

class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& path() const { return dir_.path; }
    // Names of the files now in the folder.
    std::vector<std::string> files() const;

private:
    ScratchDir dir_;
    std::string previous_;
};
