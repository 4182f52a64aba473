// In-memory unpack: the same bytes as the builder's unpack, the unpacker's
// message, and the bounds a damaged header can't get past.
#include <gtest/gtest.h>

#include <memory>

#include "builder.h"
#include "image/unpack_memory.h"

namespace {

struct Rig {
    std::unique_ptr<Codec> codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    MemoryUnpack run(const Bytes& member) { return unpack_in_memory(*codec, con, member.data(), member.size()); }
};

TEST(UnpackInMemory, PackedAndStoredMembersGiveTheirBytesAndCrc) {
    Bytes text = text_bytes(30000);
    for (const Bytes& member : {packed_member("T.BIN", text, 0x4080), stored_member("T.BIN", text, 0x4080)}) {
        Rig rig;
        MemoryUnpack got = rig.run(member);
        ASSERT_EQ(got.result, UnpackResult::done);
        EXPECT_EQ(got.bytes, text);
        EXPECT_EQ(got.crc, got.stored_crc);
        EXPECT_EQ(got.bytes, unpack_member_bytes(member));
    }
}

TEST(UnpackInMemory, NoMemberAndUnknownMethod) {
    Rig rig;
    EXPECT_EQ(rig.run(Bytes{}).result, UnpackResult::failed);
    EXPECT_EQ(rig.run(Bytes{0, 1, 2}).result, UnpackResult::failed);
    EXPECT_EQ(rig.err, "");
    Bytes member = stored_member("T.BIN", Bytes(10, 1), 0x4080);
    member[2 + 3] = '7';
    EXPECT_EQ(rig.run(member).result, UnpackResult::unknown_method);
    console_flush(rig.con);
    EXPECT_EQ(rig.err, "Unknown method: 55\n");
}

// A size field of 4 GB stops at once instead of writing gigabytes.
TEST(UnpackInMemory, HugeOriginalSizeIsFatal) {
    for (bool stored : {false, true}) {
        Bytes member = stored ? stored_member("T.BIN", Bytes(100, 7), 0x4080)
                              : packed_member("T.BIN", text_bytes(5000), 0x4080);
        put_le32(&member[HDR_ORIGINAL_SIZE], 0xFFFFFFFFu);
        Rig rig;
        try {
            rig.run(member);
            ADD_FAILURE() << "no fatal error";
        } catch (const CodecFatal& fatal) {
            EXPECT_EQ(fatal.message, UNPACK_TOO_LARGE);
        }
    }
}

// A stored member whose header claims more than its packed bytes reads no
// further than them, even when more bytes follow.
TEST(UnpackInMemory, StoredMemberEndsAtItsPackedSize) {
    Bytes member = stored_member("T.BIN", Bytes(100, 7), 0x4080);
    put_le32(&member[HDR_ORIGINAL_SIZE], 150);
    member.insert(member.end(), 200, 0x55);
    Rig rig;
    try {
        rig.run(member);
        ADD_FAILURE() << "no fatal error";
    } catch (const CodecFatal& fatal) {
        EXPECT_EQ(fatal.message, "Can't read");
    }
}

}  // namespace
