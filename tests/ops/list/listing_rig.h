// A probed image with the run state the listing needs, set up as the driver
// does for "/d"; output is captured.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "image/image_state.h"
#include "image/option_table.h"
#include "lzh/codec.h"
#include "ops/list/listing.h"
#include "ops/operation.h"

struct ListingRig {
    std::unique_ptr<ImageState> image = std::make_unique<ImageState>();
    std::unique_ptr<Codec> codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    std::string name;
    SlotTable slots{};
    RunContext run;

    explicit ListingRig(const Bytes& file, const std::string& name = "BIOS.BIN")
        : name(name), run{con, *image, *codec, this->name, slots} {
        image->file = file;
        probe_image(*image);
    }
    ListingRig(const ListingRig&) = delete;
    ListingRig& operator=(const ListingRig&) = delete;

    // "/d" alone.
    OpResult list() {
        OptionContext opt;
        opt.option_code = OPT_D;
        opt.option_index = 2;
        opt.option_alone = true;
        OpResult result = list_components(run, opt);
        console_flush(con);
        return result;
    }
};
