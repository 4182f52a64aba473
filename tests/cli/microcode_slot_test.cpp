// The boot block's micro code slot under --boot-block, as whole runs: what
// each mode writes after "/cpucode add", "remove" and "/cpucode FILE", the
// slots that may not be written, and that the image changes in the slot
// alone and still verifies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "microcode_runs.h"

namespace {

using Fixture = MicrocodeRun;
constexpr size_t SLOT_SIZE = 2048;

Bytes erased() { return Bytes(SLOT_SIZE, 0xFF); }

// An image with a micro code component and `slot` as the boot block's first
// table entry (none: the table's place left as the builder leaves it, FFh).
ImageLayout slot_layout(uint32_t size, const Bytes& component, const std::optional<Bytes>& slot) {
    ImageLayout l = microcode_layout(component, "CPUCODE.BIN", slot ? std::vector<Bytes>{*slot} : std::vector<Bytes>{});
    l.size = size;
    return l;
}

// The slot's file offset: T - 800h in the last 64 KB, T - 1000h for 256 KB.
size_t slot_at(const ImageLayout& l) {
    const size_t base = l.size == 0x40000 ? 0x20000 : 0;
    const size_t table = l.microcode_table ? l.microcode_table : (base ? 0xE000 : 0xD800);
    return base + 0x10000 + table - (base ? 0x1000 : 0x800);
}

Bytes slot_of(const Bytes& image, size_t at) {
    return Bytes(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + SLOT_SIZE));
}

// The places where two images differ.
std::vector<size_t> differences(const Bytes& a, const Bytes& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

void expect_verifies(Fixture& f) {
    ToolRun v = f.run({"--verify", "img.bin"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
}

const Bytes OLD = microcode_update_of({0x40, 0x650, 0x01});
const Bytes NEW = microcode_update_of({0x45, 0x650, 0x01});

// Each mode after an add, in both image sizes: the slot as the mode leaves
// it and what standard error says. Against the same add under keep, the
// image differs in the slot alone (no checksum byte sums it), and it verifies.
TEST(BootBlockSlot, EachModeAfterAnAdd) {
    const Bytes other_key = microcode_update_of({0x12, 0x686, 0x02});
    const Bytes newer = microcode_update_of({0x50, 0x650, 0x01});
    const Bytes flags0 = microcode_update_of({0x40, 0x650, 0x00});
    const Bytes flags2 = microcode_update_of({0x40, 0x650, 0x02});
    const struct {
        const char* what;
        std::optional<Bytes> slot;
        const char* mode;  // nullptr: no --boot-block
        const Bytes* after;  // the slot after the run
        const char* message;  // "": no line about the slot
    } cases[] = {
        {"older, auto", OLD, nullptr, &NEW, "boot-block slot: 0x650 rev 0x40 replaced by rev 0x45\n"},
        {"older, auto given", OLD, "auto", &NEW, "boot-block slot: 0x650 rev 0x40 replaced by rev 0x45\n"},
        {"older, write", OLD, "write", &NEW, "replaced by rev 0x45"},
        {"older, keep", OLD, "keep", &OLD, ""},
        {"older, erase", OLD, "erase", nullptr, "boot-block slot: 0x650 rev 0x40 erased\n"},
        {"flags 0 in the slot", flags0, nullptr, &NEW, "replaced by rev 0x45"},
        {"other flags", flags2, nullptr, &flags2, ""},
        {"another key, auto", other_key, nullptr, &other_key, ""},
        {"another key, write", other_key, "write", &other_key, "holds 0x686 rev 0x12, another key; left as it is"},
        {"newer in the slot", newer, nullptr, &newer,
         "the board takes the boot-block slot's 0x650 rev 0x50, not rev 0x45, which is older"},
        {"empty, auto", std::nullopt, nullptr, nullptr, ""},
        {"empty, write", std::nullopt, "write", &NEW, "boot-block slot: filled with 0x650 rev 0x45\n"},
        {"empty, erase", std::nullopt, "erase", nullptr, ""},
    };
    for (uint32_t size : {0x20000u, 0x40000u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (size == 0x20000 ? ", 128 KB" : ", 256 KB"));
            const ImageLayout l = slot_layout(size, microcode_update_of({0x11, 0x650, 0x01}), c.slot);
            const size_t at = slot_at(l);
            Fixture f(build_image(l));
            Fixture kept(f.image);
            f.put("new.bin", NEW);
            kept.put("new.bin", NEW);
            std::vector<std::string> args = {"img.bin", "/cpucode", "add", "new.bin"};
            if (c.mode) args.insert(args.begin(), std::string("--boot-block=") + c.mode);
            ToolRun r = f.run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(kept.run({"--boot-block=keep", "img.bin", "/cpucode", "add", "new.bin"}).status, 0);
            EXPECT_EQ(slot_of(f.now(), at), c.after ? *c.after : erased());
            if (*c.message) EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            else EXPECT_EQ(r.err.find("boot-block slot"), std::string::npos) << r.err;
            for (size_t d : differences(f.now(), kept.now())) {
                EXPECT_GE(d, at);
                EXPECT_LT(d, at + SLOT_SIZE);
            }
            expect_verifies(f);
        }
    }
}

// Slots that may not be written: nothing is written there, and the warning
// says why (for auto, that the board keeps taking the old update).
TEST(BootBlockSlot, SlotsThatMayNotBeWritten) {
    MicrocodeFields damaged{0x40, 0x650, 0x01};
    damaged.bad_checksum = true;
    struct Case {
        const char* what;
        uint16_t decompression_at;
        uint16_t table;
        std::optional<Bytes> slot;
        const char* mode;
        const char* message;
    };
    const Case cases[] = {
        // The decompression block 2 KB below the slot: the checksum bytes are its last two.
        {"the checksum bytes inside", 0xD000, 0xE000, std::nullopt, "write", "is left as it is (it holds the checksum bytes)"},
        {"the checksum bytes inside, erase", 0xD000, 0xE000, std::nullopt, "erase", "it holds the checksum bytes"},
        {"below the checksum bytes", BUILDER_DECOMPRESSION_AT, 0xB800, OLD, nullptr,
         "the board will keep taking the boot-block slot's 0x650 rev 0x40, not rev 0x45: the slot at 0x1B000 "
         "may not be written (it lies below the checksum bytes)"},
        {"micro code word FFFFh", BUILDER_DECOMPRESSION_AT, 0xFFFF, OLD, nullptr,
         "may not be written (the record's micro code word is FFFFh)"},
        {"a damaged update", BUILDER_DECOMPRESSION_AT, 0, microcode_update_of(damaged), "write",
         "is left as it is (its update has a bad checksum)"},
        {"size fields of no 2048-byte update", BUILDER_DECOMPRESSION_AT, 0, microcode_update(0x40, 0x650, 0x01),
         "write", "is left as it is (its update's size fields do not give 2048 bytes)"},
        {"a damaged update, erase", BUILDER_DECOMPRESSION_AT, 0, microcode_update_of(damaged), "erase",
         "the boot-block slot is not erased: the slot at 0x1D000 may not be written (its update has a bad "
         "checksum)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageLayout l = slot_layout(0x20000, microcode_update_of({0x11, 0x650, 0x01}), c.slot);
        l.decompression_at = c.decompression_at;
        l.microcode_table = c.table;
        const size_t at = slot_at(l);
        Fixture f(build_image(l));
        f.put("new.bin", NEW);
        std::vector<std::string> args = {"img.bin", "/cpucode", "add", "new.bin"};
        if (c.mode) args.insert(args.begin(), std::string("--boot-block=") + c.mode);
        ToolRun r = f.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Only the checksum fix of every edit may touch the slot's bytes, at A and A + 1.
        const uint32_t a = *image_checksum_offset(l);
        Bytes before = slot_of(f.image, at), after = slot_of(f.now(), at);
        for (size_t i = 0; i < SLOT_SIZE; ++i)
            if (at + i != a && at + i != a + 1) {
                EXPECT_EQ(after[i], before[i]) << "slot byte " << i;
            }
        EXPECT_TRUE(checksum_matches(f.now(), a));
        expect_verifies(f);
        ToolRun listed = f.run({"img.bin", "/cpucode", "list"});
        EXPECT_NE(listed.out.find("; may not be written: "), std::string::npos) << listed.out;
    }
}

// An add that makes the component warns when the slot is empty too (the
// BIOS may load none); write fills the slot instead.
TEST(BootBlockSlot, NoComponentAndAnEmptySlot) {
    for (const char* mode : {"auto", "write"}) {
        SCOPED_TRACE(mode);
        ImageLayout l = slot_layout(0x40000, {}, std::nullopt);
        l.chain.erase(l.chain.begin());
        Fixture f(build_image(l));
        f.put("new.bin", NEW);
        ToolRun r = f.run({std::string("--boot-block=") + mode, "img.bin", "/cpucode", "add", "new.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        const bool write = std::string(mode) == "write";
        EXPECT_EQ(r.err.find("holds no update either: the BIOS may load none") != std::string::npos, !write) << r.err;
        EXPECT_EQ(slot_of(f.now(), slot_at(l)), write ? NEW : erased());
        ToolRun listed = f.run({"img.bin", "/cpucode", "list"});
        EXPECT_NE(listed.out.find(write ? "boot-block slot: holds an update at 0x3D000 (micro code word 0xE000)\n"
                                        : "boot-block slot: empty (0xFF bytes) at 0x3D000 (micro code word 0xE000)\n"),
                  std::string::npos)
            << listed.out;
        expect_verifies(f);
    }
}

// Remove: a slot holding the removed key is erased with --boot-block=erase
// only; otherwise the run warns that the board still loads it. The last
// update going takes the component and, with erase, the slot's copy.
TEST(BootBlockSlot, RemoveErasesTheSlotOnlyWhenAsked) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool slot_erased;
        const char* message;
    } cases[] = {
        {"auto", {"/cpucode", "remove", "650"}, false,
         "the board will still load the boot-block slot's 0x650 rev 0x40 (--boot-block=erase erases it)"},
        {"keep", {"--boot-block=keep", "/cpucode", "remove", "650:1"}, false, "will still load"},
        {"erase", {"--boot-block=erase", "/cpucode", "remove", "650"}, true, "boot-block slot: 0x650 rev 0x40 erased"},
        {"erase, other flags", {"--boot-block=erase", "/cpucode", "remove", "650:2"}, false,
         "holds 0x650 rev 0x40, not the key removed; left as it is"},
        {"erase, another key", {"--boot-block=erase", "/cpucode", "remove", "6B1"}, false, "not the key removed"},
    };
    const Bytes component = joined_updates({microcode_update_of({0x11, 0x650, 0x01}), microcode_update_of({0x31, 0x6B1, 0x10}),
                                    microcode_update_of({0x12, 0x650, 0x02})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageLayout l = slot_layout(0x20000, component, OLD);
        Fixture f(build_image(l));
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + (args[0][0] == '-' ? 1 : 0), "img.bin");
        ToolRun r = f.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slot_of(f.now(), slot_at(l)), c.slot_erased ? erased() : OLD);
        expect_verifies(f);
    }

    const ImageLayout l = slot_layout(0x40000, microcode_update_of({0x11, 0x650, 0x01}), OLD);
    Fixture last(build_image(l));
    ToolRun r = last.run({"--boot-block=erase", "img.bin", "/cpucode", "remove", "650"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slot_of(last.now(), slot_at(l)), erased());
    ToolRun listed = last.run({"img.bin", "/cpucode", "list"});
    EXPECT_NE(listed.out.find("component: none\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("boot-block slot: empty (0xFF bytes)"), std::string::npos) << listed.out;
    expect_verifies(last);
}

// A key the boot-block slot alone holds: --boot-block=erase erases the
// slot and leaves the component as it was; without it, or with a slot that
// may not be written, the option fails saying so (under --strict too), and
// nothing is written.
TEST(BootBlockSlot, RemoveOfAKeyOnlyTheSlotHolds) {
    const Bytes component = microcode_update_of({0x31, 0x6B1, 0x10});
    const std::string head = "no micro code update 650 in the micro code component of img.bin; the boot-block slot holds "
                             "it (0x650 rev 0x40)";
    const struct {
        const char* what;
        uint16_t table;  // 0: the builder's
        std::vector<std::string> options;
        bool erases;  // else the option fails and nothing is written
        std::string message;
    } cases[] = {
        {"erase", 0, {"--boot-block=erase"}, true, "boot-block slot: 0x650 rev 0x40 erased\n"},
        {"auto", 0, {}, false, head + ", which --boot-block=erase erases; nothing removed\n"},
        {"strict", 0, {"--strict"}, false,
         "tarven: /cpucode remove 650 failed: " + head + ", which --boot-block=erase erases; nothing removed; "
         "nothing written\n"},
        {"erase, a slot that may not be written", 0xB800, {"--boot-block=erase"}, false,
         head + " but may not be written (it lies below the checksum bytes); nothing removed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageLayout l = slot_layout(0x20000, component, OLD);
        l.microcode_table = c.table;
        Fixture f(build_image(l));
        std::vector<std::string> args = c.options;
        for (const char* word : {"img.bin", "/cpucode", "remove", "650"}) args.push_back(word);
        ToolRun r = f.run(args);
        // A failed option ends the run with status 1 under --strict alone.
        EXPECT_EQ(r.status, c.options == std::vector<std::string>{"--strict"} ? 1 : 0) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!c.erases) {
            EXPECT_EQ(f.now(), f.image);
            continue;
        }
        // The slot alone changed: the component holds what it held.
        const size_t at = slot_at(l);
        for (size_t i : differences(f.image, f.now())) EXPECT_TRUE(i >= at && i < at + SLOT_SIZE) << "byte " << i;
        EXPECT_EQ(slot_of(f.now(), at), erased());
        expect_verifies(f);
    }
}

// "/cpucode FILE" (the whole component) leaves the slot alone unless
// --boot-block is given; then the newest update of the slot's key in it
// goes there.
TEST(BootBlockSlot, TheWholeComponentTouchesTheSlotOnlyWhenAsked) {
    const Bytes whole = joined_updates({microcode_update_of({0x44, 0x650, 0x01}), NEW, microcode_update_of({0x31, 0x6B1, 0x10})});
    const struct {
        std::optional<Bytes> slot;
        const char* mode;
        Bytes after;
    } cases[] = {
        {OLD, nullptr, OLD},
        {OLD, "keep", OLD},
        {OLD, "auto", NEW},
        {OLD, "erase", erased()},
        {std::nullopt, "write", erased()},  // several keys: none chosen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "none");
        const ImageLayout l = slot_layout(0x20000, microcode_update_of({0x11, 0x650, 0x01}), c.slot);
        Fixture f(build_image(l));
        f.put("whole.bin", whole);
        std::vector<std::string> args = {"img.bin", "/cpucode", "whole.bin"};
        if (c.mode) args.insert(args.begin(), std::string("--boot-block=") + c.mode);
        ToolRun r = f.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slot_of(f.now(), slot_at(l)), c.after);
        if (!c.mode) {
            EXPECT_EQ(r.err.find("boot-block slot"), std::string::npos) << r.err;
        }
        if (!c.slot) {
            EXPECT_NE(r.err.find("3 updates of several keys"), std::string::npos) << r.err;
        }
        expect_verifies(f);
    }
}

// A slot write is an edit like any: --dry-run writes nothing, --output gets
// what the run in place writes; a slot and component that already hold the
// update leave the file as it was, its time too.
TEST(BootBlockSlot, WritesGoThroughTheRunsCommit) {
    const ImageLayout l = slot_layout(0x20000, NEW, OLD);
    Fixture f(build_image(l));
    f.put("new.bin", NEW);
    ToolRun dry = f.run({"--dry-run", "img.bin", "/cpucode", "add", "new.bin"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.err.find("replaced by rev 0x45"), std::string::npos) << dry.err;
    EXPECT_NE(dry.err.find("would change ("), std::string::npos) << dry.err;
    EXPECT_EQ(f.now(), f.image);

    ToolRun out = f.run({"--output=out.bin", "img.bin", "/cpucode", "add", "new.bin"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(f.now(), f.image);
    ToolRun in_place = f.run({"img.bin", "/cpucode", "add", "new.bin"});
    ASSERT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(read_file_bytes(f.dir.file("out.bin")), f.now());
    EXPECT_EQ(slot_of(f.now(), slot_at(l)), NEW);

    struct stat before {};
    ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &before), 0);
    const Bytes bytes = f.now();
    ToolRun again = f.run({"--boot-block=write", "img.bin", "/cpucode", "add", "new.bin"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("is already there"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("boot-block slot"), std::string::npos) << again.err;
    struct stat after {};
    ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &after), 0);
    EXPECT_EQ(f.now(), bytes);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// The later layout keeps its slot: a mode that would write it says so, auto
// stays quiet, and the slot's bytes stay.
TEST(BootBlockSlot, TheLaterLayoutKeepsItsSlot) {
    LaterLayout l;
    const LaterFacts facts = later_facts(l);
    const size_t at = facts.tail + 0x1D000;  // T = E000h, less 1000h
    l.unused = {{static_cast<uint32_t>(at), OLD}};
    for (const char* mode : {"auto", "write", "erase"}) {
        SCOPED_TRACE(mode);
        Fixture f(build_later_image(l));
        f.put("new.bin", NEW);
        ToolRun r = f.run({std::string("--boot-block=") + mode, "img.bin", "/cpucode", "add", "new.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        const bool said = r.err.find("its layout's slot rules are not known yet") != std::string::npos;
        EXPECT_EQ(said, std::string(mode) != "auto") << r.err;
        EXPECT_EQ(slot_of(f.now(), at), OLD);
        expect_verifies(f);
    }
}

// A mode that is none of the four is a usage error naming them.
TEST(BootBlockSlot, ABadModeIsAUsageError) {
    Fixture f(build_image(slot_layout(0x20000, NEW, OLD)));
    ToolRun r = f.run({"--boot-block=replace", "img.bin", "/cpucode", "add", "new.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("option '--boot-block' takes auto, keep, write or erase, not 'replace'"), std::string::npos)
        << r.err;
    EXPECT_EQ(f.now(), f.image);
}

}  // namespace
