// Edits of a stored component's header that keep its packed data: the
// name, the component id and load offset, with the header sum made again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The stored bytes with another name: the header's other bytes, the packed
// data and the trailing byte as they were.
std::vector<uint8_t> with_name(const std::vector<uint8_t>& stored, const std::string& name);

void with_fields(std::vector<uint8_t>& stored, uint16_t id, uint16_t load_offset);

// Whether a component's header can be read whole from its stored bytes.
bool header_whole(const std::vector<uint8_t>& stored);
