// Micro code updates one by one on an image of the later layout: its
// component is listed and edited as on the halves' layout, the chain and its
// checksum bytes left as the layout's rules say (a changed component goes to
// the chain's end, as every replacement does).
#include <gtest/gtest.h>

#include "microcode_runs.h"

namespace {

// The micro code component last, so that each edit leaves the same order.
LaterLayout later_with_updates(const std::vector<Bytes>& updates) {
    LaterLayout l;
    l.size = 0x40000;
    l.chain = {packed_member("XGROUP.BIN", text_bytes(0x3000), 0x407F), packed_member("OEM0.BIN", text_bytes(0x2800), 0x4012),
               packed_member("CPUCODE.BIN", joined_updates(updates), MICROCODE_ID)};
    return l;
}

TEST(MicrocodeLater, AddAndRemoveGiveTheImageTheBuilderMakes) {
    const Bytes a = microcode_update_of({0x11, 0x650, 0x01});
    const Bytes b = microcode_update_of({0x22, 0x665, 0x02});
    const Bytes newer = microcode_update_of({0x45, 0x650, 0x01});
    const Bytes other = microcode_update_of({0x50, 0x6F2, 0x01});
    MicrocodeRun f(build_later_image(later_with_updates({a, b})));
    f.put("newer.bin", newer);
    f.put("other.bin", other);

    JsonValue rows = f.listed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["processor_signature"].num(), 0x665);

    ToolRun replaced = f.run({"img.bin", "/cpucode", "add", "newer.bin"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(f.now(), build_later_image(later_with_updates({newer, b})));
    ToolRun added = f.run({"img.bin", "/cpucode", "add", "other.bin"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(f.now(), build_later_image(later_with_updates({newer, b, other})));
    ToolRun removed = f.run({"img.bin", "/cpucode", "remove", "665"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(f.now(), build_later_image(later_with_updates({newer, other})));

    ToolRun verify = f.run({"--verify", "img.bin"});
    EXPECT_EQ(verify.status, 0) << verify.out;
}

}  // namespace
