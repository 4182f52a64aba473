// "/cpucode FILE", the whole micro code component, as whole runs: the
// warnings when the replacement drops updates or holds none, --strict failing
// on them; and --verify's findings for damaged updates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "microcode_runs.h"

namespace {

using Fixture = MicrocodeRun;

uint32_t le32_of(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

Bytes damaged(MicrocodeFields f) {
    f.bad_checksum = true;
    return microcode_update_of(f);
}

// Six valid updates and one damaged one (which no replacement can lose).
std::vector<Bytes> six_and_a_damaged() {
    return {microcode_update_of({0x11, 0x650, 0x01}), microcode_update_of({0x12, 0x651, 0x01}),
            microcode_update_of({0x21, 0x665, 0x02}), microcode_update_of({0x31, 0x672, 0x04}),
            microcode_update_of({0x41, 0x683, 0x10}), microcode_update_of({0x42, 0x683, 0x20}),
            damaged({0x51, 0x6A0, 0x08})};
}

// What the replacement loses is said on standard error; the run goes on as
// before. Under --strict the same warning fails the option and nothing is
// written; a replacement that loses nothing passes both ways.
TEST(MicrocodeWhole, WarnsOfWhatTheReplacementLosesAndStrictFailsOnIt) {
    const std::vector<Bytes> old = six_and_a_damaged();
    const Bytes plain = joined_updates(old);
    const Bytes indexed = indexed_microcode_component({old[0], old[2]}, 2);
    std::vector<Bytes> newer;  // every valid key again, newer: nothing dropped
    for (const Bytes& u : std::vector<Bytes>(old.begin(), old.end() - 1)) {
        MicrocodeFields f{le32_of(u, 4) + 1, le32_of(u, 12), le32_of(u, 24)};
        newer.push_back(microcode_update_of(f));
    }
    const struct {
        const char* what;
        Bytes component;  // the image's old one (none when empty)
        Bytes file;
        const char* warning;  // "" when there is none
    } cases[] = {
        {"one update for seven", plain, old[1],
         "replacing the micro code component: 6 updates become 1 (0x650/0x1, 0x665/0x2, 0x672/0x4, 0x683/0x10 and "
         "1 more dropped); to add one update use \"/cpucode add new.bin\"\n"},
        {"an indexed component's updates", indexed, old[0],
         "replacing the micro code component: 2 updates become 1 (0x665/0x2 dropped); to add one update use "
         "\"/cpucode add new.bin\"\n"},
        {"no valid update", plain, text_bytes(4096),
         "replacing the micro code component: new.bin holds no valid micro code update (header version 1, 32-bit "
         "words that sum to 0, a size that fits); the 6 updates of the old one go\n"},
        {"a damaged update only, no component before", {}, damaged({0x11, 0x650, 0x01}),
         "replacing the micro code component: new.bin holds no valid micro code update (header version 1, 32-bit "
         "words that sum to 0, a size that fits)\n"},
        {"every key again, the damaged one left out", plain, joined_updates(newer), ""},
        {"a first component", {}, old[0], ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(microcode_layout(c.component));
        write_file_bytes(f.dir.file("new.bin"), c.file);
        ToolRun r = f.run({"img.bin", "/cpucode", "new.bin"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(f.now(), f.image);
        if (*c.warning) EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        else EXPECT_EQ(r.err.find("replacing the micro code component"), std::string::npos) << r.err;

        Fixture strict(microcode_layout(c.component));
        write_file_bytes(strict.dir.file("new.bin"), c.file);
        ToolRun s = strict.run({"--strict", "img.bin", "/cpucode", "new.bin"});
        if (!*c.warning) {
            EXPECT_EQ(s.status, 0) << s.err;
            EXPECT_EQ(strict.now(), f.now());
            continue;
        }
        EXPECT_EQ(s.status, 1) << s.err;
        EXPECT_EQ(strict.now(), strict.image);
        std::string reason(c.warning);
        reason.pop_back();
        EXPECT_NE(s.err.find("tarven: /cpucode new.bin failed: " + reason + "; nothing written\n"), std::string::npos)
            << s.err;
    }
}

}  // namespace

namespace {

// The micro code findings of a --verify --json document.
std::vector<JsonValue> microcode_findings(const JsonValue& doc) {
    std::vector<JsonValue> found;
    const JsonValue& warnings = doc["warnings"];
    for (size_t i = 0; i < warnings.size(); ++i)
        if (warnings[i]["check"].str() == "microcode_checksum") found.push_back(warnings[i]);
    return found;
}

// A damaged update in the component (plain or indexed) or in the boot-block
// slot is a warning naming it, in the text and in the JSON; the image stays
// ok, and valid updates give no finding.
TEST(MicrocodeVerify, DamagedUpdatesAreWarningsThatNameThem) {
    const Bytes good = microcode_update_of({0x11, 0x650, 0x01});
    const Bytes bad = damaged({0x2E, 0x6B1, 0x20});
    const Bytes slot_bad = damaged({0x45, 0x686, 0x02});
    const struct {
        const char* what;
        ImageLayout layout;
        const char* source;  // of the finding; none when nothing is damaged
        int64_t index, offset;  // the update's, as /cpucode list gives them
        const char* line;    // the text's
    } cases[] = {
        {"plain component", microcode_layout(joined_updates({good, bad})), "component", 1, 0x800,
         "CPU micro code   CPUCODE.BIN: warning: micro code update 1 (0x6B1/0x20 rev 0x2E, at offset 0800h in its "
         "data) has a bad checksum; the board skips it\n"},
        {"indexed component", microcode_layout(indexed_microcode_component({good, bad}, 1), "CPUCODE.EXE"), "component", 1,
         0x1800,
         "CPU micro code   CPUCODE.EXE: warning: micro code update 1 (0x6B1/0x20 rev 0x2E, at offset 1800h in its "
         "data) has a bad checksum; the board skips it\n"},
        {"boot-block slot", microcode_layout(good, "CPUCODE.BIN", {slot_bad}), "boot_block", 0, -1,
         "warn micro code update 0x686/0x2 rev 0x45 in the boot-block slot at file offset "},
        {"nothing damaged", microcode_layout(joined_updates({good, microcode_update_of({0x12, 0x651, 0x01})}), "CPUCODE.BIN", {good}),
         nullptr, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.layout);
        ToolRun text = f.run({"--verify", "img.bin"});
        EXPECT_EQ(text.status, 0) << text.err;
        ToolRun json = f.run({"--verify", "--json", "img.bin"});
        EXPECT_EQ(json.status, 0) << json.err;
        const JsonValue doc = json_document(json.out);
        EXPECT_TRUE(doc["ok"].truth());
        const std::vector<JsonValue> found = microcode_findings(doc);
        if (!c.source) {
            EXPECT_TRUE(found.empty()) << json.out;
            EXPECT_NE(text.out.find(", 0 warnings\n"), std::string::npos) << text.out;
            continue;
        }
        EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("img.bin: ok, 3 elements checked, 1 warning\n"), std::string::npos) << text.out;
        ASSERT_EQ(found.size(), 1u) << json.out;
        const JsonValue& u = found[0]["update"];
        EXPECT_EQ(u["source"].str(), c.source);
        EXPECT_EQ(u["index"].num(), c.index);
        const bool slot = std::string(c.source) == "boot_block";
        EXPECT_EQ(u["processor_signature"].num(), slot ? 0x686 : 0x6B1);
        EXPECT_EQ(u["processor_flags"].num(), slot ? 0x02 : 0x20);
        EXPECT_EQ(u["update_revision"].num(), slot ? 0x45 : 0x2E);
        if (slot) {
            // Where the list finds the slot, and the element is none.
            const JsonValue rows = json_document(f.run({"--json", "img.bin", "/cpucode", "list"}).out);
            int64_t at = -1;
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i]["source"].str() == "boot_block" && rows[i]["index"].num() == 0) at = rows[i]["file_offset"].num();
            EXPECT_EQ(u["file_offset"].num(), at);
            EXPECT_TRUE(found[0]["index"].is_null());
        } else {
            EXPECT_EQ(u["offset"].num(), c.offset);
            EXPECT_EQ(found[0]["item"].str(), "CPU micro code");
        }
        EXPECT_EQ(f.now(), f.image);
    }
}

}  // namespace
