// --json as whole runs: the image name alone is its listing, and a run that
// edits ends with the change summary.
#include <gtest/gtest.h>

#include <algorithm>

#include "builder.h"
#include "json_reader.h"
#include "run_tool.h"

namespace {

// Runs the tool as a separate process on a scratch image and checks the JSON it prints, its exit
// status and the image file left behind. Each test builds its own fixture, so edits made in one
// never reach another. The byte and range counts in a change summary are compared with counts
// taken from the files themselves, not with fixed numbers. Files that hold no image must give the
// same document through every kind of run tried here.
const std::string TOOL = TARVEN_BINARY;

// The constructor body needs both members ready: the folder to write into and the image to write.
// The image member keeps the starting bytes, so comparing now() with it shows whether a run
// touched the file.
struct Fixture {
    ScratchDir dir;
    Bytes image = build_image(vga_and_logo_layout());
    Fixture() {
        write_file_bytes(dir.file("img.bin"), image);
        write_file_bytes(dir.file("TEXT.BIN"), text_bytes(0x800));
    }
    ToolRun run(const std::vector<std::string>& args) { return run_tool_process(TOOL, dir.path, args); }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
};

// Bytes that differ and the runs of them, counted here independently.
std::pair<int64_t, int64_t> differences(const Bytes& a, const Bytes& b) {
    int64_t bytes = 0, ranges = 0;
    // The second image must be at least as long as the first, since only the first one's size
    // bounds the loop.
    for (size_t i = 0; i < a.size(); ++i) {
        bool differs = a[i] != b[i];
        // A range starts at a differing byte whose predecessor is equal, or at offset 0. For 1 2 3
        // 4 5 against 1 9 9 4 9 the bytes at 1, 2 and 4 differ: 3 bytes in 2 ranges.
        if (differs && (i == 0 || a[i - 1] == b[i - 1])) ++ranges;
        bytes += differs;
    }
    return {bytes, ranges};
}

TEST(JsonRuns, ImageNameAloneIsTheListing) {
    Fixture f;
    ToolRun alone = f.run({"--json", "img.bin"});
    ToolRun listed = f.run({"--json", "img.bin", "/d"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, listed.out);
    EXPECT_EQ(alone.err, listed.err);
    ASSERT_EQ(json_documents(alone.out).size(), 1u) << "a listing gets no change summary";
    EXPECT_EQ(json_document(alone.out)["components"].size(), 3u);
    EXPECT_EQ(f.now(), f.image);
}

// A file that holds no image of the family gets no invented listing: every
// --json run prints the document --verify --json gives for it, says why in
// one line on standard error, and fails.
TEST(JsonRuns, AFileThatIsNoImageGivesTheVerifyDocumentAndFails) {
    Fixture f;
    Bytes executable = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4};
    Bytes code = text_bytes(20000);
    executable.insert(executable.end(), code.begin(), code.end());
    Bytes readout = f.image;
    // The fixture's own image at its start must not be enough for the file to be accepted at this
    // size.
    readout.resize(0x100000, 0xFF);
    const std::pair<const char*, Bytes> files[] = {
        {"an executable", executable}, {"random 128 KB", random_bytes(0x20000, 5)}, {"a 1 MB read-out", readout}};
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        write_file_bytes(f.dir.file("no.bin"), bytes);
        ToolRun verify = f.run({"--verify", "--json", "no.bin"});
        EXPECT_EQ(verify.status, 1);
        EXPECT_FALSE(json_document(verify.out)["family"].truth()) << verify.out;
        // The first list spells out its type because the loop cannot deduce one from nested braces
        // alone. The four runs are two listings, an extract and an edit.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "no.bin"},
                                                      {"--json", "no.bin", "/d"},
                                                      {"--json", "--to=logo.out", "no.bin", "/logo", "extract"},
                                                      {"--json", "no.bin", "/vga", "TEXT.BIN"}}) {
            ToolRun r = f.run(args);
            SCOPED_TRACE(args.back());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, verify.out);
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            // A find result of 0 means the message begins with the file name.
            EXPECT_EQ(r.err.find("no.bin "), 0u) << r.err;
            EXPECT_EQ(read_file_bytes(f.dir.file("no.bin")), bytes);
        }
    }
}

TEST(JsonRuns, EditEndsWithTheChangeSummary) {
    Fixture f;
    // The order matters: /hpm fails and the run goes on, while the malformed address stops it
    // before /vga. The exit status is still 0 in spite of both.
    ToolRun r = f.run({"--json", "img.bin", "/oem0", "TEXT.BIN", "/hpm", "release", "/d", "/other", "8000:0",
                       "TEXT.BIN", "/other", "80G0:0", "TEXT.BIN", "/vga", "TEXT.BIN"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<JsonValue> docs = json_documents(r.out);
    ASSERT_EQ(docs.size(), 2u) << r.out;
    EXPECT_TRUE(docs[0].has("components")) << "the listing first";
    const JsonValue& s = docs[1];
    // Counted from the file on disk after the run, so the summary has to match what was really
    // written.
    auto [bytes, ranges] = differences(f.image, f.now());
    EXPECT_EQ(s["image"].str(), "img.bin");
    EXPECT_TRUE(s["changed"].truth());
    EXPECT_EQ(s["bytes"].num(), bytes);
    EXPECT_EQ(s["ranges"].num(), ranges);
    struct Group {
        const char* option;
        const char* operand;  // nullptr: null
        const char* outcome;
        const char* message;  // nullptr: null
    } groups[] = {
        {"/oem0", "TEXT.BIN", "done", nullptr},
        {"/hpm", "release", "failed", "Can't found [HPM] ROM..."},
        {"/d", nullptr, "done", nullptr},
        {"/other", "8000:0 TEXT.BIN", "done", nullptr},
        // A bad address ends the run there; /vga does not run. (With a long
        // option a stray argument is refused before the run.)
        {"/other", "80G0:0", "ended", "Input parameter 80G0:0 error."},
    };
    const JsonValue& options = s["options"];
    // Stops the test on a wrong count, before the loop indexes past the end. Five entries also
    // prove that /vga, which never ran, is not reported.
    ASSERT_EQ(options.size(), std::size(groups));
    for (size_t k = 0; k < std::size(groups); ++k) {
        const Group& g = groups[k];
        SCOPED_TRACE(g.option);
        EXPECT_EQ(options[k]["option"].str(), g.option);
        if (g.operand) EXPECT_EQ(options[k]["operand"].str(), g.operand);
        else EXPECT_TRUE(options[k]["operand"].is_null());
        EXPECT_EQ(options[k]["outcome"].str(), g.outcome);
        if (g.message) EXPECT_EQ(options[k]["message"].str(), g.message);
        else EXPECT_TRUE(options[k]["message"].is_null());
    }
}

TEST(JsonRuns, DryRunSummarySaysWhatWouldChange) {
    // One fixture is really edited to get the expected counts, the other only gets the dry run.
    // This works because both start from the same layout.
    Fixture real, f;
    ASSERT_EQ(real.run({"img.bin", "/logo", "release"}).status, 0);
    auto [bytes, ranges] = differences(real.image, real.now());
    ToolRun r = f.run({"--json", "--dry-run", "img.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 0) << r.err;
    JsonValue s = json_document(r.out);
    EXPECT_TRUE(s["changed"].truth());
    EXPECT_EQ(s["bytes"].num(), bytes);
    EXPECT_EQ(s["ranges"].num(), ranges);
    // The summary above reports a change, yet the file must still hold its starting bytes.
    EXPECT_EQ(f.now(), f.image);

    // An extract changes nothing and still reports its outcome.
    ToolRun extract = f.run({"--json", "--to=logo.out", "img.bin", "/logo", "extract"});
    JsonValue e = json_document(extract.out);
    EXPECT_FALSE(e["changed"].truth());
    EXPECT_EQ(e["bytes"].num(), 0);
    EXPECT_EQ(e["options"][0]["outcome"].str(), "done");
}

}  // namespace
