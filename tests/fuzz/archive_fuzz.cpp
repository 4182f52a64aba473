// Fuzz target: any bytes as an LZH archive for the archive reader, read whole
// and as if cut off at a read limit.
#include "fuzz_target.h"
#include "lzh/archive.h"

namespace {

// Puts the same bytes through archive_read twice, as a whole file and as a read cut one byte
// short, and aborts when verdict, reason and member fields contradict each other; the component
// header test is then held to the same input.
void check(const uint8_t* data, size_t size, uint64_t file_length) {
    ArchiveRead r = archive_read(data, size, file_length);
    fuzz_require(r.verdict != ArchiveVerdict::cut, "the reader's own cut verdict never comes out");
    fuzz_require((r.verdict == ArchiveVerdict::damaged) == !r.reason.empty(), "a reason exactly when damaged");
    // The first call passes file_length equal to size, so there this verdict is always a failure.
    fuzz_require(r.verdict != ArchiveVerdict::too_large || file_length > size, "too large only for a cut read");
    if (r.verdict != ArchiveVerdict::member) return;
    const ArchiveMember& m = r.member;
    fuzz_require(m.level <= 2, "a member of a known level");
    fuzz_require(archive_method_is(m, "-lh5-") || archive_method_is(m, "-lh4-") || archive_method_is(m, "-lh0-"),
                 "a member of a method the image takes");
    // Testing data_at first keeps the subtraction from wrapping below zero.
    fuzz_require(m.data_at <= size && m.data_size <= size - m.data_at, "the data lies inside the bytes");
    fuzz_require(!archive_method_is(m, "-lh0-") || m.data_size == m.original_size, "a stored member is its file");
    fuzz_require(m.name.find_first_of("/\\\xff") == std::string::npos, "the name is a last path element");
}

}  // namespace

TARVEN_FUZZ_TARGET(archive_fuzz) {
    check(data, size, size);
    // Widened before adding, so the sum cannot wrap where size_t has 32 bits.
    check(data, size, uint64_t{size} + 1);
    if (is_component_header(data, size)) {
        fuzz_require(looks_like_lzh(data, size), "a component header names an LZH method");
        // With 8 in byte 21, at least 22 + 8 + 5 = 35 bytes must be present.
        fuzz_require(size >= 22u + data[21] + 5u, "a component header holds its name");
    }
    return 0;
}
