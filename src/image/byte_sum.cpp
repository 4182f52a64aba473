// Byte sums, many bytes at a time: every checksum fix and verify sums the image.
#include "image/byte_sum.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// With SSE2, sixteen bytes at a time: a sum of absolute differences against
// zero adds them into two 64-bit lanes.
uint8_t byte_sum(const uint8_t* p, size_t n) {
#if defined(__SSE2__)
    __m128i lanes = _mm_setzero_si128();
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(lanes)) +
                   static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
    for (; i < n; ++i) sum += p[i];
    return static_cast<uint8_t>(sum);
#else
    // Eight bytes at a time: each word adds its even and its odd bytes into
    // four 16-bit lanes, at most 2 x 255 per lane and word, so 128 words fit
    // before the lanes are folded into the total.
    constexpr uint64_t EVEN_BYTES = 0x00FF00FF00FF00FFull;
    constexpr size_t WORDS_PER_FOLD = 128;
    unsigned sum = 0;
    size_t i = 0;
    while (n - i >= 8) {
        size_t words = std::min((n - i) / 8, WORDS_PER_FOLD);
        uint64_t lanes = 0;
        for (size_t k = 0; k < words; ++k, i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            lanes += (w & EVEN_BYTES) + ((w >> 8) & EVEN_BYTES);
        }
        sum += static_cast<unsigned>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                     (lanes >> 48));
    }
    for (; i < n; ++i) sum += p[i];
    return static_cast<uint8_t>(sum);
#endif
}
