// The --strict failure line.
#include "cli/strict_run.h"

namespace {

constexpr const char* NO_ROOM = " have not enough space for adding ROM. (Over ";

// One failure message as a reason: the room message without the image's
// name, the others without their closing dots and exclamation marks.
std::string reason_of(std::string line) {
    size_t room = line.find(NO_ROOM);
    if (room != std::string::npos) return "not enough space (Over " + line.substr(room + std::string(NO_ROOM).size());
    while (!line.empty() && (line.back() == '.' || line.back() == '!' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

std::string option_group_text(const std::vector<std::string>& args, size_t first, size_t end) {
    std::string text;
    for (size_t k = first; k < end && k < args.size(); ++k) text += (text.empty() ? "" : " ") + args[k];
    return text;
}

std::string strict_failure_line(const std::string& group, const std::string& record) {
    std::string reasons;
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string::npos) end = record.size();
        std::string reason = reason_of(record.substr(start, end - start));
        if (!reason.empty()) reasons += (reasons.empty() ? "" : "; ") + reason;
        start = end + 1;
    }
    return "tarven: " + group + " failed" + (reasons.empty() ? "" : ": " + reasons) + "; nothing written";
}
