// The pack into the work file and the unpack into "original.tmp" (see codec_files.h).
#include "ops/add/codec_files.h"

#include "image/unpack_memory.h"

namespace {

// The temporary file of a pack: closed and removed on every way out but the
// rename that makes it the work file, a fatal error's unwinding included.
struct PackOutput {
    std::FILE* stream = nullptr;
    std::string path;
    ~PackOutput() {
        if (stream) file_write_close(stream, nullptr, 0);
        if (!path.empty()) file_remove(path);
    }
};

}  // namespace

Packed pack_work_file(Codec& codec, Console& con, const PackSource& source, const MemberFields& fields, bool show,
                      const std::string& work_name, const std::string& temp_folder, std::vector<uint8_t>& member) {
    PackOutput temp;
    temp.stream = file_make_unique_stream(temp_folder, "tarven-pack-", temp.path);
    if (!temp.stream) codec_fatal("Can't open temporary file");

    WholeFile read_now;
    if (!source.read) read_now = file_read_whole(source.name, false, UINT64_MAX);
    const WholeFile& in = source.read ? *source.read : read_now;
    if (in.outcome != WholeRead::done && in.outcome != WholeRead::failed) {
        console_error_printf(con, "Can't open %s\n", source.name.c_str());
        return Packed::not_packed;
    }
    if (show) {
        console_write(con, "Adding ");
        console_write_name(con, fields.name.c_str());
        console_write(con, " ");
    }
    // A file whose read failed is not taken for shorter than it is: nothing
    // is made of it. Said where a pack that reads as it goes meets the
    // failure, after the start of the "Adding" line, which it ends.
    if (in.outcome == WholeRead::failed) {
        if (show) console_write(con, "\n");
        console_error_printf(con, "Can't read %s: %s\n", source.name.c_str(), in.error.c_str());
        return Packed::read_failed;
    }
    PackedMember packed = pack_bytes(codec, in.bytes.data(), in.bytes.size(), fields, [&con, show](PackEvent e) {
        if (e == PackEvent::length_repaired)
            console_error(con, "17");
        else if (show)
            console_error(con, ".");
    });
    uint16_t r = pack_ratio(packed.packed_size, packed.original_size);
    if (show) console_printf(con, " %d.%d%%\n", r / 10, r % 10);

    if (!file_write_close(temp.stream, packed.bytes.data(), packed.bytes.size())) codec_fatal("Can't write");
    file_remove(work_name);
    if (!file_rename(temp.path, work_name)) codec_fatal("Can't write");
    temp.path.clear();
    member = std::move(packed.bytes);
    return Packed::done;
}

MemoryUnpack unpack_to_file(Codec& codec, Console& con, const std::string& archive_name, const uint8_t* data,
                            size_t size, const std::string& output) {
    MemoryUnpack out;
    CodecCore& core = codec.core;
    if (!unpack_open(core, data, size)) {
        console_error_printf(con, "%s holds no LZH member\n", archive_name.c_str());
        return out;
    }
    out.stored_crc = core.file_crc;
    out.method_kind = method_kind(core);
    std::FILE* file = file_create_stream(output);
    if (!file) {
        console_error_printf(con, "Can't create %s\n", output.c_str());
        return out;
    }
    try {
        out.result = unpack_member(core, codec.decoder, out.bytes);
    } catch (...) {
        file_write_close(file, nullptr, 0);
        file_remove(output);
        throw;
    }
    if (out.result == UnpackResult::unknown_method)
        report_unknown_method(con, out.method_kind);
    else
        out.crc = core.crc;
    if (!file_write_close(file, out.bytes.data(), out.bytes.size())) {
        file_remove(output);
        codec_fatal("Unable to write");
    }
    return out;
}
