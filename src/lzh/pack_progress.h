// What a pack tells its caller while it runs, so that the caller can show it:
// the codec itself prints nothing.
#pragma once

#include <cstdint>
#include <functional>

enum class PackEvent : uint8_t {
    window_slid,      // the dictionary took in the next 8 KB of the source
    length_repaired,  // one unit of excess code depth repaired (a code longer than 16 bits)
};

// Called once per event, in the order they happen; may be empty.
using PackProgress = std::function<void(PackEvent)>;

inline void progress_report(const PackProgress& progress, PackEvent event) {
    if (progress) progress(event);
}
