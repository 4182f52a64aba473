// Finding images of the family anywhere in a larger file: candidates from
// the boot-block records and the signature texts, each pair placed where a
// layout and size would put them relative to an image's start, and every
// candidate confirmed by the probe on a window of that size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string.h>  // memmem

#include "image/boot_record.h"
#include "image/chain_model.h"
#include "image/image_state.h"
#include "ops/readers/readers.h"

namespace {

constexpr char SIGNATURE_TAIL[] = " Decompression Bios =";
constexpr size_t SIGNATURE_WORD_MAX = 12;
// A file full of records or signatures is no collection of images: past
// these many of either, the rest are not looked at.
constexpr size_t HITS_MAX = 64;
// Each candidate is a window copied and probed; a file made to give
// thousands of them is read no further than these.
constexpr size_t CANDIDATES_MAX = 512;

std::vector<uint64_t> hits_of(const std::vector<uint8_t>& bytes, const char* text, size_t length) {
    std::vector<uint64_t> at;
    size_t from = 0;
    while (at.size() < HITS_MAX && from < bytes.size()) {
        const void* hit = memmem(bytes.data() + from, bytes.size() - from, text, length);
        if (!hit) break;
        size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes.data());
        at.push_back(p);
        from = p + 1;
    }
    return at;
}

// Where each signature text starts ("= WORD Decompression Bios =").
std::vector<uint64_t> signature_starts(const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> starts;
    for (uint64_t tail : hits_of(bytes, SIGNATURE_TAIL, sizeof SIGNATURE_TAIL - 1))
        for (size_t word = 1; word <= SIGNATURE_WORD_MAX && tail >= word + 2; ++word)
            if (bytes[tail - word - 2] == '=' && bytes[tail - word - 1] == ' ') {
                starts.push_back(tail - word - 2);
                break;
            }
    return starts;
}

struct Candidate {
    uint64_t offset;
    uint32_t size;
    bool operator<(const Candidate& o) const { return offset != o.offset ? offset < o.offset : size < o.size; }
};

// The image start a record at `record` and a signature at `signature` give
// when the signature lies `signature_from` bytes and the record between
// `record_from` and `record_to` bytes after it.
void place(std::set<Candidate>& out, uint64_t file_size, uint64_t record, uint64_t signature, uint64_t signature_from,
           uint32_t record_from, uint32_t record_to, uint32_t size) {
    if (signature < signature_from) return;
    const uint64_t start = signature - signature_from;
    if (record < start + record_from || record >= start + record_to || start + size > file_size) return;
    out.insert({start, size});
}

}  // namespace

std::vector<FoundImage> scan_images(const std::vector<uint8_t>& bytes) {
    std::set<Candidate> candidates;
    const std::vector<uint64_t> records = hits_of(bytes, RECORD_SIGNATURE, RECORD_SIGNATURE_LENGTH);
    const std::vector<uint64_t> signatures = signature_starts(bytes);
    for (uint64_t r : records) {
        const uint64_t fields = r + RECORD_SIGNATURE_LENGTH;
        const uint32_t d = boot_block_record(bytes.data() + fields, bytes.size() - fields).decompression_at;
        for (uint64_t q : signatures) {
            // The halves: the record in 0x14000..0x20000 of the boot half, the
            // signature at 0x10000 + D of it (0x1C000 without D).
            const uint64_t in_half = d == 0xFFFF ? 0x1C000 : 0x10000u + d;
            place(candidates, bytes.size(), r, q, in_half, 0x14000, 0x20000, 0x20000);
            place(candidates, bytes.size(), r, q, 0x20000 + in_half, 0x34000, 0x40000, IMAGE_256K);
            // The later layout: the record in the last 128 KB, the signature
            // at 0x10000 + D of it (plain) or at D's upper bits (flagged).
            for (uint32_t size : {0x40000u, 0x60000u, 0x80000u}) {
                const uint32_t tail = size - 0x20000;
                if ((d & 0xF) == 0) place(candidates, bytes.size(), r, q, tail + 0x10000u + d, tail, size, size);
                if ((d & 0xF) == 0xE) place(candidates, bytes.size(), r, q, tail + (d & 0xFFF0u), tail, size, size);
            }
        }
    }

    std::vector<FoundImage> confirmed;
    auto image = std::make_unique<ImageState>();
    size_t tried = 0;
    for (const Candidate& c : candidates) {
        if (++tried > CANDIDATES_MAX) break;
        image->file.assign(bytes.begin() + static_cast<std::ptrdiff_t>(c.offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(c.offset + c.size));
        probe_image(*image);
        if (!image_family_problem(*image).empty()) continue;
        ChainModel model = chain_model_build(*image, ModelBytes::none);
        FoundImage f;
        f.offset = c.offset;
        f.size = c.size;
        f.geometry = image->geometry;
        for (const ModelElement& e : model.elements)
            if (e.kind != ModelKind::kbc) ++f.components;
        if (!model.elements.empty() && model.elements.front().kind == ModelKind::system_bios)
            f.system_bios = model.elements.front().shown_name;
        confirmed.push_back(f);
    }
    // Windows overlap where one image reads as another too: the upper half of
    // a 256 KB image as one of 128 KB, two copies of an image as one later
    // image across both, whose first element runs on into the second copy.
    // The reading that finds more components wins, then the larger.
    std::stable_sort(confirmed.begin(), confirmed.end(), [](const FoundImage& a, const FoundImage& b) {
        return a.components != b.components ? a.components > b.components : a.size > b.size;
    });
    std::vector<FoundImage> kept;
    for (const FoundImage& f : confirmed) {
        bool overlaps = false;
        for (const FoundImage& k : kept)
            if (f.offset < k.offset + k.size && k.offset < f.offset + f.size) overlaps = true;
        if (!overlaps) kept.push_back(f);
    }
    std::sort(kept.begin(), kept.end(), [](const FoundImage& a, const FoundImage& b) { return a.offset < b.offset; });
    return kept;
}
