// The codec as the rest of the tool sees it: one instance per run.
#pragma once

#include "lzh/member.h"
#include "lzh/pack.h"
#include "lzh/unpack.h"

// Joins the packing and unpacking state around one core; both directions use its packed_count,
// which the bit reader counts down and the bit writer counts up, so two jobs must not overlap on
// one instance.
struct Codec {
    CodecCore core;
    Decoder decoder;
    Encoder encoder;
};

inline UnpackResult unpack_archive(Codec& codec, Console& con, const std::string& work_name,
                                   const std::string& output_name = UNPACK_OUTPUT) {
    // The first argument's type picks the overload taking core and decoder, so this does not call
    // itself.
    return unpack_archive(codec.core, codec.decoder, con, work_name, output_name);
}

inline bool pack_file(Codec& codec, Console& con, const std::string& source, bool show, const std::string* stored_name,
                      const std::string& load_address, const std::string& work_name,
                      const std::string& temp_folder = "") {
    return pack_file(codec.core, codec.encoder, con, source, show, stored_name, load_address, work_name, temp_folder);
}
