// The one walk over the component chain: from its first element to its end,
// element by element, across the switch between the 64 KB halves. Every
// operation that goes through the chain goes through this; none steps
// through it, or loads a half, itself.
//
//     ChainWalk w = chain_walk_begin(image, LISTING_WALK);
//     for (; walking(w); chain_walk_next(w)) { ... w.element, walk_component_id(w) ... }
//     // w.end says why it stopped, w.at where
//     chain_walk_finish(w);
//
// The walks of the operations have always differed at the edges of the
// chain; WalkRules names each difference, and each caller's walk is one set
// of rules below. How the walk steps from one element to the next is the
// geometry's own (chain_walk.cpp): the callers see elements, outcomes and
// where they lie, and never load a half.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chain.h"
#include "image/image_state.h"

// Where the walk begins.
enum class WalkFrom : uint8_t {
    window,      // in the half the window holds (the option's start, as the driver leaves it)
    first_half,  // the window goes back into the image and the first half is loaded
};

// The keyboard-controller block at window offset 0.
enum class WalkFront : uint8_t {
    element,  // an element of the walk, like a component
    skipped,  // stepped over before the walk: the walk meets components alone,
              // and anything else (a block elsewhere too) ends it as unrecognised
};

// Where the area ends for the step.
enum class WalkMargin : uint8_t {
    kept,  // no element begins in the last 64 bytes of the area (but in the first half of a two-half image)
    none,  // elements may begin up to area_end
};

// An element whose stored bytes run past the end of the area.
enum class WalkReach : uint8_t {
    stepped_over,  // walked like any other; the step then ends or crosses
    ends,          // ends the walk (WalkEnd::past_area): nothing past it can be trusted
};

struct WalkRules {
    WalkFrom from = WalkFrom::window;
    WalkFront front = WalkFront::element;
    WalkMargin margin = WalkMargin::kept;
    WalkReach reach = WalkReach::stepped_over;
};

// The listing's walk: the chain model (the listing and every reader) and the free end.
constexpr WalkRules LISTING_WALK{WalkFrom::window, WalkFront::element, WalkMargin::kept, WalkReach::stepped_over};
// The same from the first half, whatever the window holds: the build's walk
// (chain_run.h) and the combine's check of the chain it made.
constexpr WalkRules FIRST_HALF_WALK{WalkFrom::first_half, WalkFront::element, WalkMargin::kept,
                                    WalkReach::stepped_over};
// The walk that takes only elements it can read to their end: the combine's
// (nothing is put behind one it cannot), and the look for the keyboard block
// that release and extract take from the chain's start.
constexpr WalkRules WHOLE_ELEMENTS_WALK{WalkFrom::window, WalkFront::element, WalkMargin::kept, WalkReach::ends};
// Release and extract look for a component up to area_end, with no margin.
constexpr WalkRules LOOKUP_WALK{WalkFrom::window, WalkFront::skipped, WalkMargin::none, WalkReach::ends};

enum class WalkEnd : uint8_t {
    none,          // still walking: `element` stands at `p`
    end_marker,    // the end-of-chain marker at `p`, where a new component goes
    unrecognised,  // `p` holds no element the walk takes (`element` says what it is)
    past_area,     // WalkReach::ends: the element at `p` runs past the end of the area
    margin,        // the next element would begin in the last 64 bytes of the area
    area_end,      // the last element reached the end of the area
};

struct ChainWalk {
    ImageState& image;
    WalkRules rules;
    HalfState began = HalfState::only;  // the half the window held when the walk began
    uint32_t p = 0;                     // window position of the element at hand, in the half the window holds
    Element element;                    // what stands at p
    WalkEnd end = WalkEnd::none;
    // Where the walk is: p, or after a step that ended (margin, area_end)
    // where the next element would have begun, in the half the window then
    // holds (it may lie past its end).
    uint64_t at = 0;
    unsigned index = 0;  // elements stepped past before the one at hand
};

// Begins the walk at the chain's first element.
ChainWalk chain_walk_begin(ImageState& image, const WalkRules& rules);
inline bool walking(const ChainWalk& w) { return w.end == WalkEnd::none; }
// Steps past the element at hand and looks at what follows.
void chain_walk_next(ChainWalk& w);
// Cuts the element at hand out of the chain (the rest moves down) and looks
// at what now stands in its place, in the same half.
void chain_walk_remove(ChainWalk& w);
// Loads back the half the window held when the walk began (the walk itself
// changes nothing; a caller that changed the chain has stored it).
void chain_walk_finish(ChainWalk& w);

// The walk stands at the later layout's first element, the system BIOS
// (with its byte G after it), which no edit releases, replaces or moves.
inline bool walk_at_system_bios(const ChainWalk& w) {
    return is_later(w.image.geometry) && w.index == 0 && walking(w);
}

// The half the element at hand (or the end) lies in, and its file offset.
inline HalfState walk_half(const ChainWalk& w) { return w.image.half_state; }
uint64_t walk_file_offset(const ChainWalk& w);
// Where the stored bytes of the element at hand may reach, as a file offset.
uint64_t walk_area_file_end(const ChainWalk& w);

// Reads of the element at hand.
HeaderView walk_header(const ChainWalk& w);
uint16_t walk_component_id(const ChainWalk& w);
std::string walk_name(const ChainWalk& w);
// Its stored bytes, as far as they lie in the area.
std::vector<uint8_t> walk_stored_bytes(const ChainWalk& w);
