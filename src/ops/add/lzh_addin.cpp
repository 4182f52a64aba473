// LZH archives as add-ins: the packer's own members as they are, the first
// member of another archiver's archive with the packer's header.
#include "ops/add/lzh_addin.h"

#include <algorithm>
#include <cstring>

#include "image/chain.h"
#include "lzh/archive.h"
#include "lzh/member.h"
#include "lzh/pack.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "image/unpack_memory.h"
#include "platform/files.h"
#include "platform/text_format.h"

namespace {

// Prints the refusal of a foreign archive.
void refuse(Console& con, const std::string& file, const ArchiveRead& r) {
    switch (r.verdict) {
        case ArchiveVerdict::other_method:
            console_highlight_printf(con,
                                     "CAUTION: %s holds a %s member; only -lh5- and -lh0- members go into the image: "
                                     "extract it and add the file itself",
                                     file.c_str(), printable({r.member.method.data(), r.member.method.size()}, HighBytes::replace).c_str());
            break;
        case ArchiveVerdict::unknown_level:
            console_highlight_printf(
                con,
                "CAUTION: %s holds a member with a level-%u header; only levels 0, 1 and 2 are read: "
                "extract it and add the file itself",
                file.c_str(), r.member.level);
            break;
        case ArchiveVerdict::several_members:
            console_highlight_printf(
                con,
                "CAUTION: %s holds more than one member; only one-member archives go into the image: "
                "extract the file and add it itself",
                file.c_str());
            break;
        default:
            console_highlight_printf(con, "CAUTION: %s is a damaged LZH archive: %s", file.c_str(), r.reason.c_str());
            break;
    }
}

// Why the member's data does not give its original bytes, or "" when it does.
// The new component itself is unpacked, so what is checked is what the image
// would hold.
std::string data_fault(Codec& codec, Console& con, const std::vector<uint8_t>& component, const ArchiveMember& m,
                       std::vector<uint8_t>& plain) {
    MemoryUnpack u = unpack_member_caught(codec, con, component.data(), component.size());
    if (u.fatal) return "its data does not unpack (" + *u.fatal + ")";
    if (u.result != UnpackResult::done) return "its data does not unpack";
    if (u.bytes.size() != m.original_size)
        return string_printf("its data unpacks to %zu bytes, its header gives %u", u.bytes.size(), m.original_size);
    if (u.crc != m.crc) return string_printf("its data has the CRC %04Xh, its header gives %04Xh", u.crc, m.crc);
    plain = std::move(u.bytes);
    return "";
}

// A stored (-lh0-) member stops the boards whose boot block runs every member
// through the -lh5- decoder, so its bytes are packed again, under the name
// and load address of `component` (its header as the image would hold it).
LoadResult repack_stored(RunContext& run, const std::string& file, const std::vector<uint8_t>& component,
                         const std::vector<uint8_t>& plain, AddIn& addin) {
    console_error_printf(run.con, "%s holds a stored member; packed as -lh5-, which every board reads\n", file.c_str());
    const std::string name(component.begin() + HDR_NAME, component.begin() + HDR_NAME + component[HDR_NAME_LENGTH]);
    const LoadAddress address{le16(&component[HDR_COMPONENT_ID]), le16(&component[HDR_LOAD_OFFSET])};
    // original.tmp holds the unpacked bytes as it always did; the pack takes them from memory.
    const std::string source = run_file(run, UNPACK_OUTPUT);
    if (!work_name_free(run, source)) return LoadResult::refused;
    if (file_write_new(source, plain.data(), plain.size()) != FileMade::done) {
        console_highlight_printf(run.con, "Can't write %s", source.c_str());
        return LoadResult::refused;
    }
    WholeFile read;
    read.outcome = WholeRead::done;
    read.bytes = plain;
    if (!pack_quietly(run, PackSource{source, &read}, name, address, addin)) return LoadResult::refused;
    std::vector<uint8_t> packed = std::move(addin.component);
    const uint64_t length = packed.size();
    return component_take(run.con, std::move(packed), length, addin.name, addin);
}

}  // namespace

LzhAddInLoad lzh_addin_load(RunContext& run, OptionContext& opt, const std::string& file, const WholeFile& read,
                            AddIn& addin) {
    LzhAddInLoad load;
    // A file that grew since it was opened is judged by its length then.
    const uint64_t file_length = read.size;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(file_length, ARCHIVE_READ_LIMIT));
    if (read.outcome != WholeRead::done || read.bytes.size() < wanted) return load;
    std::vector<uint8_t> bytes(read.bytes.begin(), read.bytes.begin() + static_cast<std::ptrdiff_t>(wanted));
    // This tool's own packed members (an earlier run's work file) go in
    // exactly as they always have; its stored ones are read as archives are.
    const bool own = is_component_header(bytes.data(), bytes.size());
    if (own && !method_is_stored(method_of(bytes.data()))) {
        load.result = component_take(run.con, std::move(bytes), file_length, file, addin);
        return load;
    }

    ArchiveRead r = archive_read(bytes.data(), bytes.size(), file_length);
    const ArchiveMember& m = r.member;
    size_t name_length = std::min(m.name.size(), MAX_NAME_LENGTH);
    uint64_t stored = name_length + HDR_FIXED_BYTES + m.data_size + 3;
    if (r.verdict == ArchiveVerdict::too_large && stored <= MAX_ELEMENT_SIZE)
        r = archive_damaged("its extended headers are damaged");  // megabytes of them before a small member
    if (r.verdict == ArchiveVerdict::member && m.original_size > UNPACK_LIMIT)
        r = archive_damaged(string_printf("its header gives %u bytes unpacked, more than 16 MB", m.original_size).c_str());
    if (r.verdict != ArchiveVerdict::member && r.verdict != ArchiveVerdict::too_large) {
        refuse(run.con, file, r);
        load.result = LoadResult::refused;
        return load;
    }
    load.result = LoadResult::loaded;
    addin.stored_size = static_cast<uint32_t>(std::min<uint64_t>(stored, UINT32_MAX));
    addin.component.clear();
    // A component larger than any compressed area is refused for lack of room
    // by the combine, as the packer's own are; there is nothing to check. A
    // stored member read whole is packed first, and its packed size counts.
    const bool stored_member = archive_method_is(m, METHOD_STORED);
    if (stored > MAX_ELEMENT_SIZE && (r.verdict == ArchiveVerdict::too_large || !stored_member)) return load;

    std::vector<uint8_t> component;
    if (own) {
        // Its own header, name and load address included.
        component.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(m.data_at + m.data_size));
    } else {
        // -lh4- is the -lh5- stream with a smaller dictionary: it goes in as -lh5-.
        const char* method = stored_member ? METHOD_STORED : METHOD_PACKED;
        const LoadAddress address = parse_load_address(opt.target.load_address);
        component = member_header_bytes(method, static_cast<uint32_t>(m.data_size), m.original_size, m.crc,
                                        MemberFields{m.name, address.component_id, address.load_offset});
        component.insert(component.end(), bytes.begin() + static_cast<std::ptrdiff_t>(m.data_at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(m.data_at + m.data_size));
    }
    component.push_back(0x00);
    std::string fault = data_fault(run.codec, run.con, component, m, load.plain);
    if (!fault.empty()) {
        refuse(run.con, file, archive_damaged(fault.c_str()));
        load.result = LoadResult::refused;
        load.plain.clear();
        return load;
    }
    load.rewritten = true;
    if (stored_member) {
        load.result = repack_stored(run, file, component, load.plain, addin);
        if (load.result != LoadResult::loaded) load.plain.clear();
        return load;
    }
    addin.component = std::move(component);
    return load;
}
