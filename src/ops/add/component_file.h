// Taking the bytes of a file that holds one component, or a
// keyboard-controller block, into an AddIn, and the test whether the chain
// could hold a member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ops/add/addin.h"
#include "platform/console.h"

enum class LoadResult : uint8_t {
    loaded,
    missing,  // the file can't be opened or read; nothing printed
    refused,  // the chain could not hold it; the reason was printed
};
// Takes the bytes of a file that holds one component (an LZH member with a
// level 0 or 1 header and the -lh5- or -lh0- method, sized as the chain
// expects; `length` is the file's) into addin.component; a refusal names
// `shown_name`. A missing trailing byte is supplied.
LoadResult component_take(Console& con, std::vector<uint8_t>&& bytes, uint64_t length, const std::string& shown_name,
                          AddIn& addin);
// Takes the first `length` bytes of a keyboard-controller ROM file (the
// block its signature announced) as the block; false when it holds fewer.
bool kbc_block_load(const std::vector<uint8_t>& file, uint32_t length, AddIn& addin);
// The same test on the leading bytes of a member and its file's length: the
// reason the chain could not hold it, or "" when it can. Sets stored_size.
std::string member_fault(const uint8_t* head, size_t available, uint64_t file_length, uint32_t& stored_size);
