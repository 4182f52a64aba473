// The micro code component's folder of updates.
#include "ops/convert/microcode_folder.h"

#include <algorithm>
#include <cstdio>

#include "image/microcode_entry.h"
#include "lzh/member.h"

namespace {

// Reads the lowest `digits` nibbles of `v` from the highest down, so 0x2019 with four digits goes
// 2, 20, 201, 2019. Higher nibbles are ignored, so callers shift or mask their field first. On
// false, `out` holds only the digits before the bad nibble.
bool bcd(uint32_t v, unsigned digits, unsigned& out) {
    out = 0;
    for (unsigned k = digits; k-- > 0;) {
        unsigned d = v >> (4 * k) & 0xF;
        if (d > 9) return false;
        out = out * 10 + d;
    }
    return true;
}

// The format's date, 0xMMDDYYYY in binary-coded decimal, as YYYY-MM-DD when
// it names a day of the calendar.
std::optional<std::string> calendar_date(uint32_t raw) {
    unsigned month = 0, day = 0, year = 0;
    // 0x06212019 splits into month 06, day 21 and year 2019.
    if (!bcd(raw >> 24, 2, month) || !bcd(raw >> 16 & 0xFF, 2, day) || !bcd(raw & 0xFFFF, 4, year)) return std::nullopt;
    static const unsigned DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month's range is tested before DAYS[month - 1] is read, since 0 or 13 would index
    // outside the table. February has 29 days there, so the 29th needs the leap test as well: 2000
    // passes, 1900 does not.
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > DAYS[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
    return std::string(text);
}

// Folds ASCII letters only, whatever the locale. The result serves comparison; files keep the
// unfolded name.
std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

bool microcode_plain_run(const std::vector<uint8_t>& data) {
    // Empty data needs its own test, because 0 is a multiple of the entry size too.
    if (data.empty() || data.size() % MICROCODE_ENTRY_SIZE != 0) return false;
    for (size_t at = 0; at < data.size(); at += MICROCODE_ENTRY_SIZE)
        if (le32(data.data() + at) != 1) return false;
    return true;
}

std::string microcode_update_name(const uint8_t* entry) {
    const MicrocodeHeader h = microcode_header(entry);
    std::optional<std::string> day = calendar_date(h.date);
    char raw[16];
    std::snprintf(raw, sizeof raw, "%08x", h.date);
    char name[96];
    // The widths are minimums: a cpuid of 0x6F2 gives cpu006f2, while a longer value keeps all its
    // digits.
    std::snprintf(name, sizeof name, "cpu%05x_plat%02x_ver%08x_%s.bin", h.cpuid, h.processor_flags, h.revision,
                  day ? day->c_str() : raw);
    return name;
}

std::vector<FolderPart> microcode_folder_parts(const std::vector<uint8_t>& data) {
    std::vector<FolderPart> parts;
    if (!microcode_plain_run(data)) return parts;
    std::vector<std::string> taken;
    for (size_t at = 0; at < data.size(); at += MICROCODE_ENTRY_SIZE) {
        const std::string name = microcode_update_name(data.data() + at);
        const std::string stem = name.substr(0, name.size() - 4);
        std::string chosen = name;
        // Suffixed names are recorded as taken too, so three updates with equal header fields
        // become name.bin, name~1.bin and name~2.bin.
        for (unsigned k = 1; std::find(taken.begin(), taken.end(), folded(chosen)) != taken.end(); ++k)
            chosen = stem + "~" + std::to_string(k) + ".bin";
        taken.push_back(folded(chosen));
        parts.push_back({chosen, at, MICROCODE_ENTRY_SIZE});
    }
    return parts;
}

std::string microcode_part_fault(const std::vector<uint8_t>& part, const std::vector<uint8_t>& data) {
    if (microcode_update_takeable(part.data(), part.size())) return "";
    if (part.size() != MICROCODE_ENTRY_SIZE)
        return std::to_string(part.size()) + " bytes; each file holds one 2048-byte micro code update";
    // The size test above lets a whole part be compared with each whole entry. Only offsets that
    // are multiples of 2048 count, and a short tail of `data` is passed over.
    for (size_t at = 0; at + MICROCODE_ENTRY_SIZE <= data.size(); at += MICROCODE_ENTRY_SIZE)
        if (std::equal(part.begin(), part.end(), data.begin() + static_cast<std::ptrdiff_t>(at))) return "";
    const MicrocodeCheck c = microcode_check(part.data(), part.size());
    if (!c.header) return "no micro code update (header version 1)";
    if (c.total != MICROCODE_ENTRY_SIZE) return "its size fields do not make it 2048 bytes";
    return "its checksum is bad (its words do not sum to 0)";
}

std::vector<std::string> microcode_parts_shadowed(const std::vector<std::string>& names,
                                                  const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<std::string> lines;
    // Indices into `parts` and `names` alike. A later part of a known key is not added, so a third
    // one is reported against the first, not the second.
    std::vector<size_t> firsts;  // the first part of each key met
    for (size_t k = 0; k < parts.size() && k < names.size(); ++k) {
        // Skipped before its key is noted, so a damaged update cannot shadow a sound one after it.
        if (!microcode_update_takeable(parts[k].data(), parts[k].size())) continue;
        const MicrocodeHeader h = microcode_header(parts[k].data());
        auto first = std::find_if(firsts.begin(), firsts.end(), [&](size_t f) {
            const MicrocodeHeader o = microcode_header(parts[f].data());
            // Flags must be equal, not merely overlap: 0x02 and 0x12 make two keys.
            return o.cpuid == h.cpuid && o.processor_flags == h.processor_flags;
        });
        if (first == firsts.end()) {
            firsts.push_back(k);
            continue;
        }
        char revs[2][16];
        std::snprintf(revs[0], sizeof revs[0], "0x%X", microcode_header(parts[*first].data()).revision);
        std::snprintf(revs[1], sizeof revs[1], "0x%X", h.revision);
        lines.push_back(names[*first] + " (rev " + revs[0] + ") and " + names[k] + " (rev " + revs[1] +
                        ") hold one key; the board takes the first");
    }
    return lines;
}

// Only picks the form; the bytes stay as they are and the element is not consulted.
FolderWritten microcode_folder_write(const ModelElement&, MemberData& data) {
    FolderWritten f;
    f.form = microcode_plain_run(data.bytes) ? FolderForm::updates : FolderForm::raw;
    return f;
}

std::optional<std::vector<uint8_t>> microcode_folder_bytes(const std::vector<uint8_t>& data) {
    if (!microcode_plain_run(data)) return std::nullopt;
    // The parts cover the data in order without gaps, so joining them gives back the same bytes.
    return data;
}
