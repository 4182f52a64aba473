// The image as the run sees it: the file's bytes, the one 64 KB window onto a
// half of the compressed area, the probed geometry and which half is loaded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr uint32_t WINDOW_SIZE = 0x10000;
constexpr uint32_t WINDOW_TRANSFER = 0x8000;    // the window moves as two blocks of this size
constexpr uint32_t IMAGE_256K = 0x40000;
constexpr uint32_t IMAGE_MIN_SIZE = 0x20000;    // every probe read lies below this for boot_base 0
constexpr uint32_t CHAIN_MARGIN = 64;           // no element begins this close to area_end

// The block whose 8-bit sum the boot block compares with byte A + 1 (A being
// checksum_offset). Most images sum the 4 KB page ending at A + 1, A + 2 -
// 0x1000 to A; others, which the record marks by its byte 0x18 (N, a count
// of KB), sum the N KB less one byte from the decompression block's 16-byte
// line to A.
enum class PageForm : uint8_t { page_4k, record_block };
struct PageBlock {
    PageForm form = PageForm::page_4k;
    uint32_t start = 0;  // file offset of the block's first byte; it ends at A
    // Byte A + 1 held the block's sum as the image was read: after an edit
    // it is set from the block again, else it moves with byte A.
    bool held = false;
};

struct ImageGeometry {
    uint32_t boot_base = 0;        // 0x20000 for a 256 KB file, else 0
    uint32_t area_end = 0x8000;    // window offset where the compressed area of a half ends
    uint32_t walk_start = 0;       // window offset of the first element
    std::optional<uint32_t> checksum_offset;  // file offset of the first checksum byte; known with the record only
    PageBlock page;                           // what byte A + 1 sums; known with checksum_offset
    bool old_format = false;
    uint8_t has_decompression_block = 0;  // also the initial half_state
    // The decompression-block signature as the image holds it ("= WORD
    // Decompression Bios =", WORD being the maker's), empty when none was found.
    std::string signature;
    // The record's area end when it reached into the decompression block or
    // the record itself (a damaged record); area_end was cut there. 0: not so.
    uint32_t area_end_overlap = 0;
    uint8_t logo_flag = 0;
    uint32_t window_origin = 0;    // file offset of the half the probe loaded
    // Window offset in the last half where the area's free space ends: the
    // first byte of the run of non-0xFF bytes that ends at area_end (code
    // that runs on past it), not below the chain's end. Nothing is moved or
    // written from there on. Above area_end (as until the probe sets it): area_end.
    uint32_t free_end = UINT32_MAX;
};

// The BiosImage is read once at open; every read and write of the run at a
// file offset goes to `file`, and the driver writes it back as a whole.
struct ImageState {
    std::vector<uint8_t> file;
    // The ImageWindow; not initialised here: probe_image loads it before any use.
    std::array<uint8_t, WINDOW_SIZE> window;
    ImageGeometry geometry;
    uint8_t half_state = 0;  // 0: one half only; 1: first half loaded; 2: second half loaded
};

// Checked byte access to the file: reads past its end give fewer bytes (the
// rest of dst is left as it was), writes past its end are dropped.
size_t image_read(const ImageState& image, uint64_t offset, uint8_t* dst, size_t n);
size_t image_write(ImageState& image, uint64_t offset, const uint8_t* src, size_t n);
// A file byte, or `missing` past the end.
uint8_t image_byte(const ImageState& image, uint64_t offset, uint8_t missing = 0);

// Only a 256 KB image with the decompression signature has a second half.
inline bool has_second_half(const ImageGeometry& g) { return g.area_end >= WINDOW_SIZE; }
// Where the free space of the last half ends (see ImageGeometry::free_end).
inline uint32_t free_end_of(const ImageGeometry& g) { return g.free_end < g.area_end ? g.free_end : g.area_end; }
// Where the room of the half the window holds ends: free_end in the last
// half, area_end in the first half of a two-half image.
inline uint32_t room_end(const ImageGeometry& g, uint8_t half_state) {
    return has_second_half(g) && half_state < 2 ? g.area_end : free_end_of(g);
}
// File offset of the half that half_state names.
uint32_t half_file_offset(const ImageGeometry& g, uint8_t half_state);
// Loads the named half into the window and sets half_state.
void window_load(ImageState& image, uint8_t half_state);
// Writes the whole window back to the file place of the half it holds.
void window_store(ImageState& image);
// The probe's initial half: the first half of the walk.
inline uint8_t initial_half(const ImageGeometry& g) { return g.has_decompression_block; }

// Reads the layout of image.file and loads the window with the first half to
// be walked. Never fails; a file of at least IMAGE_MIN_SIZE bytes is assumed
// by the caller, and shorter ones only give fewer bytes to look at.
ImageGeometry probe_image(ImageState& image);

// The free_end of the probed image: walks the chain from its start (the
// window as the probe left it, and as it is left again) to find its end,
// then looks back from area_end of the last half over the bytes that are not 0xFF.
uint32_t free_end_find(ImageState& image);
