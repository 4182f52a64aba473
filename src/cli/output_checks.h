// The checks on --output's file and the backup's name that come before a run
// reads or writes anything: what stands there, and whether the backup would
// replace a file the run reads or writes.
#pragma once

#include <string>
#include <vector>

#include "ops/run_settings.h"

// Why --output's file can't be written (a planted link, a socket); "" when it can.
std::string output_refusal(const RunSettings& settings);
// Why --output may not be written: it names a file on the command line (an
// add-in) that the run reads, other than the image (which means in place).
// "" when it may, or without --output.
std::string output_collision(const RunSettings& settings, const std::vector<std::string>& args,
                             const std::string& image_name);
// Why the backup can't be kept: its name is that of the image, of a file
// on the command line or of an answer, or it is no regular file to replace.
// "" when it can, or without --backup.
std::string backup_refusal(const RunSettings& settings, const std::vector<std::string>& args,
                           const std::string& image_name);
