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
constexpr uint32_t IMAGE_LATER_MAX = 0x80000;   // the largest image of the later layout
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

// The two layouts of the family. `halves`: the compressed area seen in 64 KB
// halves through the window, the system BIOS outside the walk (or before its
// start). `later`: the later boards' images of 256, 384 or 512 KB, whose
// chain is one flat run of bytes from its start to the area's end, the
// system BIOS its first element, followed by one checksum byte G; the
// window plays no part in it.
enum class LayoutKind : uint8_t { halves, later };
// The later layout's boot-block record: D's low nibble 0 (plain) or 0xE
// (flagged, whose offsets count from the last 128 KB and whose checksum
// rule is not known).
enum class RecordStyle : uint8_t { plain, flagged };

struct LaterGeometry {
    RecordStyle record = RecordStyle::plain;
    uint32_t tail = 0;         // file size - 0x20000: the last 128 KB begin here
    uint32_t chain_start = 0;  // file offset of the first element
    uint32_t area_end = 0;     // file offset where the compressed area ends
    // File offset of G, the byte after the first element; none when that
    // element does not end inside the area.
    std::optional<uint32_t> g_offset;
    // The record's area end when it reached into the decompression block or
    // the record itself (a damaged record); area_end was cut there. 0: not so.
    uint32_t area_end_overlap = 0;
};

struct ImageGeometry {
    LayoutKind layout = LayoutKind::halves;
    LaterGeometry later;           // the later layout's places; unused for the halves
    uint32_t boot_base = 0;        // 0x20000 for a 256 KB file, else 0; the later layout's tail
    uint32_t area_end = 0x8000;    // window offset where the compressed area of a half ends
    uint32_t walk_start = 0;       // window offset of the first element
    std::optional<uint32_t> checksum_offset;  // file offset of the first checksum byte; known with the record only
    PageBlock page;                           // what byte A + 1 sums; known with checksum_offset
    bool old_format = false;
    uint8_t has_decompression_block = 0;  // 1: the walk begins in HalfState::first, 0: in HalfState::only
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
// Which half of the compressed area the window holds. The numbers are the
// ones the JSON listing prints for an element's half.
//
// The moves, and who makes them (no other move exists):
//   probe   -> only     an image without the decompression block: its one half,
//                       at file offset 0. It never changes: no other half exists.
//   probe   -> first    an image with the decompression block: the half the walk
//                       begins in. In a 128 KB image it never changes either.
//   first   -> second   a 256 KB image only: a walk that crosses the boundary
//                       (chain_walk_next), bytes written on past it (chain_write_at,
//                       kbc_insert), a removal from the first half (splice_out),
//                       a removal at a place walked in the second (chain_cut).
//   second  -> first    window_restart (after every option and every add of the
//                       build), a walk that ends where it began (chain_walk_finish)
//                       or goes on in its half after a removal (chain_walk_remove),
//                       the block insertion moving the first half up (kbc_insert),
//                       the chain written back as one run (chain_write).
// The later layout has no halves: it is `only` from the probe on.
enum class HalfState : uint8_t { only = 0, first = 1, second = 2 };

struct ImageState {
    std::vector<uint8_t> file;
    // The ImageWindow; not initialised here: probe_image loads it before any use.
    std::array<uint8_t, WINDOW_SIZE> window;
    // A run that only reads sets this before the probe: the window is then
    // read where its half lies in `file` and never copied (window_bytes).
    // The first write through the window, or a half the file does not hold
    // whole, makes it a copy for the rest of the run.
    bool window_in_place = false;
    ImageGeometry geometry;
    HalfState half_state = HalfState::only;
};

// Checked byte access to the file: reads past its end give fewer bytes (the
// rest of dst is left as it was), writes past its end are dropped.
size_t image_read(const ImageState& image, uint64_t offset, uint8_t* dst, size_t n);
size_t image_write(ImageState& image, uint64_t offset, const uint8_t* src, size_t n);
// The same, and into the window too where it holds that place, so that the
// window's next store keeps the bytes (a write outside the compressed area
// into a half the window may hold: the last 64 KB of a 128 KB image).
size_t image_write_through(ImageState& image, uint64_t offset, const uint8_t* src, size_t n);
// A file byte, or `missing` past the end.
uint8_t image_byte(const ImageState& image, uint64_t offset, uint8_t missing = 0);

inline bool is_later(const ImageGeometry& g) { return g.layout == LayoutKind::later; }
// Only a 256 KB image with the decompression signature has a second half.
inline bool has_second_half(const ImageGeometry& g) { return !is_later(g) && g.area_end >= WINDOW_SIZE; }
// Whether a second half follows the half `half` (the chain may run on into it).
inline bool runs_on(const ImageGeometry& g, HalfState half) { return has_second_half(g) && half != HalfState::second; }
// Where the free space of the last half ends (see ImageGeometry::free_end).
inline uint32_t free_end_of(const ImageGeometry& g) { return g.free_end < g.area_end ? g.free_end : g.area_end; }
// Where the room of the half the window holds ends: free_end in the last
// half, area_end in the first half of a two-half image; the later layout's
// area end (a file offset).
inline uint32_t room_end(const ImageGeometry& g, HalfState half) {
    if (is_later(g)) return g.later.area_end;
    return runs_on(g, half) ? g.area_end : free_end_of(g);
}
// File offset of the half that half_state names.
uint32_t half_file_offset(const ImageGeometry& g, HalfState half);
// The probe's initial half: the first half of the walk.
inline HalfState initial_half(const ImageGeometry& g) {
    if (is_later(g)) return HalfState::only;
    return g.has_decompression_block ? HalfState::first : HalfState::only;
}
// The half of the compressed area that lies last in the walk.
inline HalfState last_half(const ImageGeometry& g) { return has_second_half(g) ? HalfState::second : initial_half(g); }

// Puts the window back into the image and loads the half every option begins
// with (the probe's), as the driver does after each option: image.file then
// holds every change, and the next walk begins where the first one did.
void window_restart(ImageState& image);

// The size of the compressed area: both halves, one, or the later layout's
// flat area from the chain's start.
uint32_t area_size(const ImageGeometry& g);

// Reads the layout of image.file and loads the window with the first half to
// be walked. Never fails; a file of at least IMAGE_MIN_SIZE bytes is assumed
// by the caller, and shorter ones only give fewer bytes to look at.
ImageGeometry probe_image(ImageState& image);

// The free_end of the probed image: walks the chain from its start (the
// window as the probe left it, and as it is left again) to find its end,
// then looks back from area_end of the last half over the bytes that are not 0xFF.
uint32_t free_end_find(ImageState& image);
