// --verify: every check that can be made without the original files, over
// the chain model: each element's header sum, place in the area, trailing
// byte, unpacked size and CRC-16; the chain's end and the erased space after
// it; the checksum bytes. A text report (one line per element and a summary)
// or, with --json, one JSON document. Nothing is written to the image.
#pragma once

#include "ops/operation.h"

// True when nothing failed (warnings do not fail).
bool verify_image(RunContext& run);
