// The option of the option table that would put an element back where it
// came from: "/vga", "/pci", "/isa" with its address, "/other" with the
// address text, "/KBC"; none for the system BIOS.
#pragma once

#include <string>

#include "image/chain_model.h"
#include "image/image_state.h"

struct AddBack {
    std::string option;   // "" when no option adds it
    std::string address;  // the address argument ("8000:0", "C800:0"), "" when the option takes none
    bool address_after_file = false;  // "/isa FILE ADDR"; "/other ADDR FILE" otherwise
};

AddBack add_back_option(const ImageGeometry& g, const ModelElement& e);
