// --build as a whole process: an untouched folder gives base.bin back byte
// for byte on every layout; each single edit gives the bytes of the
// equivalent release and add runs; every bad folder is refused with nothing
// written; links followed only while they stay in the folder, and a name
// swapped while the build runs never read through; the option rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

#include "folder_images.h"
#include "json_reader.h"
#include "ops/convert/logo_bitmap.h"
#include "common/sha256.h"

namespace fs = std::filesystem;

namespace {

// The manifest written back after an edit of its parsed form.
void json_write(std::string& out, const JsonValue& v) {
    // The text is appended to one string by recursion and holds no white space or line breaks.
    // Members go out in the order they are stored, so an edit moves nothing that it does not touch
    // itself.
    switch (v.type) {
    case JsonValue::Type::null: out += "null"; break;
    case JsonValue::Type::boolean: out += v.boolean ? "true" : "false"; break;
    case JsonValue::Type::integer: out += std::to_string(v.integer); break;
    case JsonValue::Type::string:
        out += '"';
        for (unsigned char c : v.bytes) {
            if (c == '"' || c == '\\') out += {'\\', static_cast<char>(c)};
            else if (c < 0x20 || c >= 0x7F) {
                // The escape takes six characters and the closing zero, seven bytes in all, so
                // eight are enough.
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else out += static_cast<char>(c);
        }
        out += '"';
        break;
    case JsonValue::Type::array:
        out += '[';
        for (size_t k = 0; k < v.items.size(); ++k) {
            if (k) out += ',';
            json_write(out, v.items[k]);
        }
        out += ']';
        break;
    case JsonValue::Type::object:
        out += '{';
        for (size_t k = 0; k < v.members.size(); ++k) {
            if (k) out += ',';
            // The key is wrapped in a string value so that it goes through the same quoting and
            // escaping as any other string.
            JsonValue key;
            key.type = JsonValue::Type::string;
            key.bytes = v.members[k].first;
            json_write(out, key);
            out += ':';
            json_write(out, v.members[k].second);
        }
        out += '}';
        break;
    }
}

// Finds the key or appends it with a default value, so an assignment to the result either replaces
// or adds a member. With a key held twice the first one is given. The reference points into the
// object's own vector: use it at once, because the next key added to that object may move the
// members.
JsonValue& member(JsonValue& object, const std::string& key) {
    for (auto& m : object.members)
        if (m.first == key) return m.second;
    object.members.push_back({key, JsonValue{}});
    return object.members.back().second;
}

JsonValue integer(int64_t n) {
    JsonValue v;
    v.type = JsonValue::Type::integer;
    v.integer = n;
    return v;
}
JsonValue text(const std::string& s) {
    JsonValue v;
    v.type = JsonValue::Type::string;
    v.bytes = s;
    return v;
}

// The image in a scratch folder, extracted into "tree".
struct Folder {
    // The order of these three fields matters: r is made from t.image and tree from r.dir, and C++
    // initialises members in the order they are declared, whatever the constructor's list says.
    InspectImage t;
    InspectRun r;
    std::string tree;
    explicit Folder(InspectImage image) : t(std::move(image)), r(t.image), tree(r.dir.file("tree")) {
        // A gtest ASSERT can't stand in a constructor, so a failed extract is recorded as a
        // failure here and the test body still runs on.
        ToolRun run = r.run({r.name, "--extract-all=tree"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // Parsed afresh from the disk on each call. The result is a copy, so a change to it reaches
    // the folder only through set_manifest, or through edit, which does both steps.
    JsonValue manifest() const {
        Bytes b = read_file_bytes(tree + "/manifest.json");
        return json_document(std::string(b.begin(), b.end()));
    }
    void set_manifest(const JsonValue& m) {
        std::string out;
        json_write(out, m);
        write_file_bytes(tree + "/manifest.json", Bytes(out.begin(), out.end()));
    }
    // Reads, changes and writes back the whole manifest, so several edits of one folder add up.
    // The value passed to the callback lives only during the call; no reference into it may be
    // kept.
    void edit(const std::function<void(JsonValue&)>& change) {
        JsonValue m = manifest();
        change(m);
        set_manifest(m);
    }
    // The entry of the file, in the manifest's files.
    static JsonValue& entry(JsonValue& m, const std::string& file) {
        // The reference points into m and holds only until its list of files grows or shrinks.
        for (JsonValue& f : member(m, "files").items)
            if (f["file"].str() == file) return f;
        // A file name the fixture does not have ends the test here; a silent miss would leave the
        // folder unedited and test nothing.
        throw std::runtime_error("no entry " + file);
    }
    // Extra options go behind the two fixed ones. The status is not looked at here, as many
    // callers expect a refusal; a test that wants an image must check it before it calls built().
    ToolRun build(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--build=tree", "--output=new.bin"};
        args.insert(args.end(), extra.begin(), extra.end());
        return r.run(args);
    }
    Bytes built() const { return read_file_bytes(r.dir.file("new.bin")); }
    // The equivalent runs on a copy of the image: each argument list runs in
    // the scratch folder ("@" for the copy's name) or, with "tree:" first,
    // inside the folder as "../copy".
    Bytes equivalent(const std::vector<std::vector<std::string>>& runs) {
        // Every call starts again from the untouched image, so calls do not build on each other,
        // while the runs within one call do: each works on what the one before left in eq.bin.
        write_file_bytes(r.dir.file("eq.bin"), t.image);
        // Taken by value, because the marker is erased and the "@" replaced below, and the
        // caller's lists are const.
        for (std::vector<std::string> args : runs) {
            bool inside = !args.empty() && args[0] == "tree:";
            if (inside) args.erase(args.begin());
            // For example {"tree:", "@", "/vga", "VGA~1.ROM"} runs in tree as "../eq.bin /vga
            // VGA~1.ROM". The file is thus given by its bare name, the same name the manifest has
            // for it.
            for (std::string& a : args)
                if (a == "@") a = inside ? "../eq.bin" : "eq.bin";
            ToolRun run = run_tool_process(TARVEN_BINARY, inside ? tree : r.dir.path, args);
            EXPECT_EQ(run.status, 0) << run.out << run.err;
        }
        return read_file_bytes(r.dir.file("eq.bin"));
    }
};

InspectImage old_format_image() {
    InspectImage t;
    ImageLayout& l = t.layout;
    l.size = 0x20000;
    l.old_format = true;
    t.bios_data = text_bytes(0x8000);
    l.system_bios = packed_member("OLD.BIN", t.bios_data, 0x5000);
    // t.chain holds the plain contents and l.chain the encoded members made from them, so t.chain
    // has to be filled first. One member is packed and one is stored, so the old format is tried
    // with both kinds.
    t.chain = {{"vga.rom", option_rom(0x1000, 0x0001, 4096, 11)}, {"ncr.rom", text_bytes(3000)}};
    l.chain = {packed_member("vga.rom", t.chain[0].data, 0x7000), stored_member("ncr.rom", t.chain[1].data, 0x0800)};
    t.image = build_image(l);
    return t;
}

// An element whose name-length byte says 235: its name runs on into its
// data, longer than a header the tool writes may hold (header_size, read from
// its own byte, still finds the data and the CRC).
InspectImage long_name_image() {
    InspectImage t;
    ImageLayout& l = t.layout;
    l.size = 0x20000;
    t.bios_data = text_bytes(0x8000);
    l.system_bios = packed_member("BIOS.BIN", t.bios_data, 0x5000);
    t.chain = {{"vga.rom", option_rom(0x1000, 0x0001, 4096, 11)}, {"LONG.BIN", text_bytes(600)}};
    // The member is first built as a normal one with an eight-letter name, and only then is its
    // header altered by hand. Its length does not change, so the data and whatever follows it stay
    // where they were.
    Bytes member = stored_member("LONG.BIN", t.chain[1].data, 0x4013);
    member[21] = 235;
    // The new length byte spoils the header's checksum, so it is worked out again. Byte 0 counts
    // the header bytes from offset 2 on, and byte 1 holds their sum modulo 256, which the cast
    // cuts out. Left as it was, the sum would no longer fit the header.
    unsigned sum = 0;
    for (size_t i = 2; i < size_t{member[0]} + 2; ++i) sum += member[i];
    member[1] = static_cast<uint8_t>(sum);
    l.chain = {packed_member("vga.rom", t.chain[0].data, 0x4080), member};
    t.image = build_image(l);
    return t;
}

TEST(FolderBuild, AnUntouchedFolderGivesBaseBinOnEveryLayout) {
    // The images differ in layout, format and kind of contents; the label beside each one is what
    // a failure message shows through SCOPED_TRACE.
    const std::vector<std::pair<const char*, InspectImage>> images = {
        {"two halves", two_half_image()}, {"one half", one_half_image()}, {"plain", plain_image()},
        {"logos", logo_image()},          {"old format", old_format_image()},
        {"a name longer than a written header holds", long_name_image()}};
    for (const auto& [what, image] : images) {
        SCOPED_TRACE(what);
        Folder f(image);
        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("tree built into new.bin: identical to base.bin\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(f.built(), f.t.image);
        // The output of the first build must go, or the check after the dry run would find that
        // file and say nothing about the dry run.
        fs::remove(f.r.dir.file("new.bin"));
        // The dry run does the same comparison and reports it as JSON on standard output, but
        // leaves no new.bin behind.
        ToolRun dry = f.build({"--dry-run", "--json", "--quiet"});
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_TRUE(json_document(dry.out)["identical"].truth());
        EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));
    }
}

TEST(FolderBuild, OneFileEditsGiveTheBytesOfReleaseAndAdd) {
    {
        SCOPED_TRACE("a VGA ROM replaced by one of another size, in the second of two slots");
        Folder f(two_half_image());
        // The new ROM differs in ids, size and contents, so neither the digest nor a comparison
        // with the element can keep the old one.
        write_file_bytes(f.tree + "/VGA~1.ROM", option_rom(0x1234, 0x2222, 6144, 77));
        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.err;
        // The fixture has twelve entries, so 11 kept and 1 packed accounts for all of them. A
        // replaced file counts as packed, not as one removed and one added.
        EXPECT_NE(run.out.find("11 kept, 1 packed, 0 added, 0 removed;"), std::string::npos) << run.out;
        // The release runs in the scratch folder and names slot 2, since the image has two VGA
        // ROMs and the first must stay. The add then runs inside tree, where the edited file lies.
        EXPECT_EQ(f.built(), f.equivalent({{"@", "--slot=2", "/vga", "release"}, {"tree:", "@", "/vga", "VGA~1.ROM"}}));
    }
    {
        SCOPED_TRACE("an entry deleted");
        Folder f(two_half_image());
        f.edit([](JsonValue& m) {
            auto& files = member(m, "files").items;
            files.erase(files.begin() + 4);  // nic.rom, the one PCI ROM
        });
        // The file goes along with its entry; left behind it would be a stray file, which the
        // build warns about.
        fs::remove(f.tree + "/nic.rom");
        ToolRun run = f.build({"--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        JsonValue summary = json_document(run.out);
        EXPECT_EQ(summary["removed"][0]["name"].str(), "nic.rom");
        EXPECT_EQ(summary["files"].size(), 11u);
        EXPECT_EQ(f.built(), f.equivalent({{"@", "/pci", "release"}}));
    }
    {
        SCOPED_TRACE("the component that crosses the halves deleted, the keyboard block replaced");
        Folder f(two_half_image());
        f.edit([](JsonValue& m) {
            auto& files = member(m, "files").items;
            // Only the entry is removed. big.bin itself stays in the folder as a file the manifest
            // does not list; without --strict that is a warning and no refusal, so the build still
            // ends with status 0.
            files.erase(files.begin() + 10);  // big.bin
        });
        write_file_bytes(f.tree + "/component-1.bin", kbc_block(0x20, 0x04, 0x33));
        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("10 kept, 1 packed, 0 added, 1 removed;"), std::string::npos) << run.out;
        // Both elements are released in one run before the new keyboard block is added in a second
        // one. The oem1 component is not added again, which matches the one removed in the counts.
        EXPECT_EQ(f.built(), f.equivalent({{"@", "/oem1", "release", "/KBC", "release"}, {"tree:", "@", "/KBC", "component-1.bin"}}));
    }
    {
        SCOPED_TRACE("the logo bitmap edited");
        Folder f(logo_image());
        Bytes bmp = read_file_bytes(f.tree + "/rose.bmp");
        // Bytes 10 to 13 of a BMP give the offset of its pixels, so the change falls behind the
        // header and the palette whatever their size. XOR with 0x11 flips the lowest bit of both
        // four-bit pixels in the byte, so both are sure to change.
        bmp[le32(&bmp[10]) + 5] ^= 0x11;  // two pixels of the bottom row take other colours
        write_file_bytes(f.tree + "/rose.bmp", bmp);
        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.err;
        // The equivalent here is an add alone, with no release before it.
        EXPECT_EQ(f.built(), f.equivalent({{"tree:", "@", "/logo", "rose.bmp"}}));
    }
}

// Each add of a build walks the chain from its first half, as the next
// option of a run does: in this image the chain ends in the second half, so
// the first changed file goes there, and the second must still find room.
TEST(FolderBuild, TwoChangedFilesBehindTheSecondHalfBothGoIn) {
    Folder f(two_half_image());
    // The case depends on where the fixture's last element lies, so this is checked first. If the
    // fixture changed and the chain ended in the first half, the test would stop here and not pass
    // without trying anything.
    const JsonValue m = f.manifest();
    ASSERT_GT(m["files"][m["files"].size() - 1]["file_offset"].num(), 0x10000);  // the last element lies there
    write_file_bytes(f.tree + "/component-9.bin", text_bytes(2000));  // OEM0
    write_file_bytes(f.tree + "/vga~2.rom", text_bytes(1500));        // OEM2
    ToolRun run = f.build();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("10 kept, 2 packed, 0 added, 0 removed;"), std::string::npos) << run.out;
    // Both releases come before either add, so the room of both old elements is free when the
    // first file is packed. Releasing and adding one file after the other could place them
    // differently.
    EXPECT_EQ(f.built(), f.equivalent({{"@", "/oem0", "release", "/oem2", "release"},
                                       {"tree:", "@", "/oem0", "component-9.bin", "/oem2", "vga~2.rom"}}));
}

TEST(FolderBuild, NewEntriesGoWhereTheAddPutsThem) {
    WorkFolder bitmaps;  // for the planar logo of the fixture
    struct Case {
        const char* what;
        std::vector<std::string> option;  // option and address as the manifest gives them
        Bytes data;
        std::vector<std::string> add;     // the equivalent add, "F" for the file
    };
    Bytes bitmap = read_file_bytes(fixture_path("three20x3.bmp"));
    Bytes mib = {'T', 'i', 't', 'l', 'e', '\n', 'b', 'o', 'd', 'y', '\n'};
    Bytes executable(32, 0);  // "MZ", a header of two paragraphs, then the load image
    executable[0] = 'M';
    executable[1] = 'Z';
    // At offset 8 the MZ header gives its own size in paragraphs of 16 bytes: 2 x 16 = 32, just
    // the bytes that stand ahead of the load image.
    executable[8] = 2;
    Bytes load = text_bytes(1200);
    executable.insert(executable.end(), load.begin(), load.end());
    const std::vector<Case> cases = {
        {"vga", {"/vga"}, option_rom(0x5555, 0x0001, 3072, 21), {"/vga", "F"}},
        {"pci", {"/pci"}, option_rom(0x6666, 0x0002, 2048, 22), {"/pci", "F"}},
        {"isa at an address", {"/isa", "D000:0"}, option_rom(0, 0, 2048, 23), {"/isa", "F", "D000:0"}},
        {"other", {"/other", "8000:0"}, text_bytes(1500), {"/other", "8000:0", "F"}},
        {"epa bitmap", {"/epa1"}, bitmap, {"/epa1", "F"}},
        {"mib document", {"/mib"}, mib, {"/mib", "F"}},
        {"lzh add-in", {"/oem4"}, packed_member("INNER.BIN", text_bytes(800), 0x1234), {"/oem4", "F"}},
        {"executable", {"/oem5"}, executable, {"/oem5", "F"}},
    };
    // Each case gets a folder of its own, so every new component is added to the same untouched
    // image and the counts are the same for all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f(two_half_image());
        write_file_bytes(f.tree + "/NEW.BIN", c.data);
        // The entry has a file, an option and at times an address, but no index, offset or stored
        // size, since base.bin holds no such element yet. It goes to the end of the list, behind
        // the twelve entries that are kept.
        f.edit([&](JsonValue& m) {
            JsonValue e;
            e.type = JsonValue::Type::object;
            member(e, "file") = text("NEW.BIN");
            member(e, "option") = text(c.option[0]);
            if (c.option.size() > 1) member(e, "address") = text(c.option[1]);
            member(m, "files").items.push_back(e);
        });
        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("12 kept, 0 packed, 1 added, 0 removed;"), std::string::npos) << run.out;
        // The "F" is a placeholder because the file does not stand at the same place in each
        // command: /isa takes the file and then the address, /other the address and then the file.
        std::vector<std::string> add = {"tree:", "@"};
        for (const std::string& a : c.add) add.push_back(a == "F" ? "NEW.BIN" : a);
        EXPECT_EQ(f.built(), f.equivalent({add}));
    }
}

// A file deleted from the folder (git rm) releases its element: the bytes
// of the equivalent release run, the file named in the summary; --strict
// refuses instead.
TEST(FolderBuild, AFileRemovedFromTheFolderReleasesItsElement) {
    struct Case {
        const char* what;
        // The order counts: the refusal under --strict is expected to name the first of these, and
        // the summary to list them in this order.
        std::vector<std::string> files;  // removed, in the manifest's order
        std::vector<std::string> release;
        const char* counts;
    };
    const std::vector<Case> cases = {
        {"a PCI ROM", {"nic.rom"}, {"@", "/pci", "release"}, "11 kept, 0 packed, 0 added, 1 removed;"},
        {"the keyboard block and the component that crosses the halves", {"component-1.bin", "big.bin"},
         {"@", "/oem1", "release", "/KBC", "release"}, "10 kept, 0 packed, 0 added, 2 removed;"},
    };
    InspectImage t = two_half_image();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f(t);
        // Only the files are removed, and the manifest still lists them. This is the other way to
        // drop an element; deleting its entry is tried in the tests above.
        for (const std::string& file : c.files) fs::remove(f.tree + "/" + file);
        // The strict run comes first, while there is no new.bin yet, so the check that nothing was
        // written means something.
        ToolRun strict = f.build({"--strict"});
        EXPECT_EQ(strict.status, 1);
        EXPECT_EQ(strict.err, c.files[0] + " is listed in manifest.json but missing from the folder; nothing is built (--strict)\n");
        EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));

        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The lines are joined and searched for together with the start of the summary line, so
        // the test also holds them to their order and to standing right before that line.
        std::string named;
        for (const std::string& file : c.files) named += file + ": missing from the folder, released\n";
        EXPECT_NE(run.out.find(named + "tree built into new.bin: " + c.counts), std::string::npos) << run.out;
        EXPECT_EQ(f.built(), f.equivalent({c.release}));

        // The same folder is built once more. The build before it wrote only new.bin and did not
        // restore the files, so they are still missing and the JSON summary must list them again.
        JsonValue summary = json_document(f.build({"--json", "--dry-run"}).out);
        ASSERT_EQ(summary["removed"].size(), c.files.size());
        for (size_t k = 0; k < c.files.size(); ++k) EXPECT_EQ(summary["removed"][k]["file"].str(), c.files[k]);
    }
}

// The sha256 the extract recorded keeps a file's element without unpacking
// it only while the file still has that digest; a file changed since, even
// to the same size, goes through the add path, and without a record (an
// older manifest) or with a record that does not match, the file is
// compared with the element as before.
TEST(FolderBuild, TheRecordedDigestKeepsOnlyAnUntouchedFile) {
    // Takes the sha256 out of every entry, which gives the manifest the form it has without
    // records. The cases below hold this lambda by reference, which is fine as they run before the
    // test returns.
    auto drop_records = [](JsonValue& m) {
        for (JsonValue& e : member(m, "files").items) {
            auto& members = e.members;
            members.erase(std::remove_if(members.begin(), members.end(), [](const auto& k) { return k.first == "sha256"; }),
                          members.end());
        }
    };
    InspectImage t = two_half_image();
    {
        Folder f(t);
        const JsonValue m = f.manifest();
        // A folder of updates: the digest of its files joined.
        for (const JsonValue& e : m["files"].items) {
            Bytes file;
            // An entry with updates names a folder, and its parts are joined in the order the
            // manifest lists them. Another order would give another digest.
            if (e.has("updates"))
                for (const JsonValue& u : e["updates"].items) {
                    Bytes part = read_file_bytes(f.tree + "/" + e["file"].str() + "/" + u.str());
                    file.insert(file.end(), part.begin(), part.end());
                }
            else
                file = read_file_bytes(f.tree + "/" + e["file"].str());
            EXPECT_EQ(e["sha256"].str(), sha256_hex(file.data(), file.size())) << e["file"].str();
        }
    }
    struct Case {
        const char* what;
        std::function<void(Folder&)> change;
        bool identical;
    };
    // The first three cases must all keep every element: a missing or wrong record only means that
    // the file is compared with its element. Sixty-four times 'a' has the form of a digest, so it
    // passes the check of the form and fails only as a match.
    const std::vector<Case> cases = {
        {"untouched", [](Folder&) {}, true},
        {"untouched, without records", [&](Folder& f) { f.edit(drop_records); }, true},
        {"untouched, a record that does not match",
         [](Folder& f) { f.edit([](JsonValue& m) { member(Folder::entry(m, "nic.rom"), "sha256") = text(std::string(64, 'a')); }); },
         true},
        {"a byte changed", [](Folder& f) {
             Bytes b = read_file_bytes(f.tree + "/component-9.bin");
             // One bit in the middle of the file changes and its size does not, so a check of the
             // size alone would miss it.
             b[b.size() / 2] ^= 0x20;
             write_file_bytes(f.tree + "/component-9.bin", b);
         }, false},
        {"a byte changed, without records", [&](Folder& f) {
             // Without the record, only the comparison with the element can show that the file has
             // changed.
             f.edit(drop_records);
             Bytes b = read_file_bytes(f.tree + "/component-9.bin");
             b[b.size() / 2] ^= 0x20;
             write_file_bytes(f.tree + "/component-9.bin", b);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f(t);
        c.change(f);
        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.identical) {
            EXPECT_NE(run.out.find("identical to base.bin"), std::string::npos) << run.out;
            EXPECT_EQ(f.built(), t.image);
        } else {
            EXPECT_NE(run.out.find("11 kept, 1 packed, 0 added, 0 removed;"), std::string::npos) << run.out;
            // A changed file gives the same image with or without records: the old element
            // released, then the file added in its place.
            EXPECT_EQ(f.built(), f.equivalent({{"@", "/oem0", "release"}, {"tree:", "@", "/oem0", "component-9.bin"}}));
        }
    }
}

TEST(FolderBuild, HeaderEditsPatchOrRewriteTheHeader) {
    InspectImage t = two_half_image();
    {
        SCOPED_TRACE("an id edited: patched in place");
        Folder f(t);
        f.edit([](JsonValue& m) { member(Folder::entry(m, "component-9.bin"), "id") = integer(0x4016); });
        ToolRun run = f.build({"--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        // Entry 9 of the manifest is chain[7] of the layout, because SYSTEM.BIN and the keyboard
        // block take entries 0 and 1 ahead of the chain.
        EXPECT_EQ(json_document(run.out)["files"][9]["action"].str(), "header");
        // The expected image is built anew from the layout with this one member exchanged, so any
        // byte changed elsewhere would show as well.
        ImageLayout l = t.layout;
        l.chain[7] = stored_member("", t.chain[7].data, 0x4016);
        EXPECT_EQ(f.built(), build_image(l));
    }
    {
        SCOPED_TRACE("a name edited: the same packed data where it was, the elements behind moved");
        Folder f(t);
        f.edit([](JsonValue& m) { member(Folder::entry(m, "cpu.bin.d"), "name") = text("ucode\xe9.bin"); });
        ToolRun run = f.build();
        ASSERT_EQ(run.status, 0) << run.err;
        ImageLayout l = t.layout;
        l.chain[5] = packed_member("ucode\xe9.bin", t.chain[5].data, 0x4001);
        EXPECT_EQ(f.built(), build_image(l));
    }
}

TEST(FolderBuild, BadFoldersAreRefusedWithNothingWritten) {
    struct Case {
        const char* what;
        std::function<void(Folder&)> damage;
        std::string message;
    };
    // The outer lambda copies file, key and value, because it is run long after this call has
    // returned. The inner one may hold them by reference, as edit calls it at once.
    auto set = [](const std::string& file, const char* key, JsonValue v) {
        return [=](Folder& f) { f.edit([&](JsonValue& m) { member(Folder::entry(m, file), key) = v; }); };
    };
    // Writes raw text, for manifests that no parsed value could give. The text {"format": 1, has
    // 13 characters, so its error is expected at column 14, just past the end.
    auto manifest_text = [](const std::string& s) {
        return [=](Folder& f) { write_file_bytes(f.tree + "/manifest.json", Bytes(s.begin(), s.end())); };
    };
    // The folder's `file` replaced by a symbolic link to `target`.
    auto link_at = [](const std::string& file, const std::string& target) {
        return [=](Folder& f) {
            // The old file has to go first, as a link can't be made over a name in use. A relative
            // target counts from the link's own folder: "../img.bin" is the image beside tree, and
            // a manifest.json that points at manifest.json is a loop of one.
            fs::remove(f.tree + "/" + file);
            fs::create_symlink(target, f.tree + "/" + file);
        };
    };
    const std::vector<Case> cases = {
        // Only a file that is not there at all releases its element.
        {"a listed file a link to nothing", link_at("nic.rom", "gone.rom"), "tree/nic.rom is a symbolic link to nothing\n"},
        {"the keyboard block's entry given the form of a folder of updates",
         [](Folder& f) {
             f.edit([](JsonValue& m) {
                 JsonValue& e = Folder::entry(m, "component-1.bin");
                 member(e, "form") = text("updates");
                 // member adds the key when it is absent, and the type set here turns it into an
                 // empty list.
                 member(e, "updates").type = JsonValue::Type::array;
             });
             // The file becomes a folder, so the disk agrees with the edited form and what is left
             // to refuse is that form on the keyboard block.
             fs::remove(f.tree + "/component-1.bin");
             fs::create_directory(f.tree + "/component-1.bin");
         },
         "manifest.json: files[1].form: the keyboard-controller block is held as one file, not as \"updates\"\n"},
        {"the system BIOS's file missing", [](Folder& f) { fs::remove(f.tree + "/SYSTEM.BIN"); },
         "SYSTEM.BIN is missing from the folder: the system BIOS can't be released; it stays base.bin's\n"},
        {"a new entry's file missing",
         [](Folder& f) {
             f.edit([](JsonValue& m) {
                 JsonValue e;
                 e.type = JsonValue::Type::object;
                 member(e, "file") = text("NEW.ROM");
                 member(e, "option") = text("/vga");
                 member(m, "files").items.push_back(e);
             });
         },
         "NEW.ROM is listed in manifest.json as a new component but missing from the folder\n"},
        {"a sha256 that is no digest", set("nic.rom", "sha256", text("abc")),
         "manifest.json: files[4].sha256: expected 64 hexadecimal digits\n"},
        {"too large", [](Folder& f) { write_file_bytes(f.tree + "/big.bin", random_bytes(200000, 5)); },
         "new.bin have not enough space for adding ROM. (Over "},
        {"over the add-in limit", [](Folder& f) { write_file_bytes(f.tree + "/big.bin", Bytes((16u << 20) + 1, 0)); },
         "tree/big.bin is too large to add: 16777217 bytes, the image has room for "},
        {"not a ROM", [](Folder& f) { write_file_bytes(f.tree + "/vga.rom", text_bytes(4000)); },
         "CAUTION: tree/vga.rom file is not BIOS ROM\n"},
        // The add reads a copy of the file: its messages still name the folder's file.
        {"a picture for a logo",
         [](Folder& f) {
             // The first eight bytes are the PNG signature and only four zero bytes follow. There
             // is no picture to decode, so the message has to come from the signature.
             write_file_bytes(f.tree + "/NEW.PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0});
             f.edit([](JsonValue& m) {
                 JsonValue e;
                 e.type = JsonValue::Type::object;
                 member(e, "file") = text("NEW.PNG");
                 member(e, "option") = text("/logo");
                 member(m, "files").items.push_back(e);
             });
         },
         "CAUTION: tree/NEW.PNG is a PNG picture; this logo is made from a BMP file of at most 16 colours (for example: "
         "convert tree/NEW.PNG -colors 16 -type Palette BMP3:tree/NEW.bmp)\n"},
        {"not JSON", manifest_text("{\"format\": 1,"), "manifest.json: not JSON: line 1 column 14: "},
        {"an id of the wrong type", set("nic.rom", "id", text("x")),
         "manifest.json: files[4].id: expected an integer 0 to 0xFFFF\n"},
        {"an id out of range", set("nic.rom", "id", integer(0x10000)),
         "manifest.json: files[4].id: expected an integer 0 to 0xFFFF\n"},
        {"an unknown option", set("nic.rom", "option", text("/xyz")),
         "manifest.json: files[4].option: \"/xyz\" is no add option of the table\n"},
        // The manifest's text is quoted on one line, without its control bytes.
        {"an option holding control bytes", set("nic.rom", "option", text("/vga\n\x1b[2J")),
         "manifest.json: files[4].option: \"/vga??[2J\" is no add option of the table\n"},
        {"an unknown format", [](Folder& f) { f.edit([](JsonValue& m) { member(m, "format") = integer(2); }); },
         "manifest.json: format: 2 is not known (this tool reads format 1)\n"},
        {"one file twice", set("nic.rom", "file", text("VGA.ROM")), "manifest.json: files[4].file: \"VGA.ROM\" is listed twice"},
        {"one index twice", set("nic.rom", "index", integer(2)), "manifest.json: files[4].index: element 2 is listed twice"},
        {"no such element", set("nic.rom", "index", integer(40)), "manifest.json: files[4].index: 40 is no element of base.bin\n"},
        {"another offset", set("nic.rom", "file_offset", integer(12)), "manifest.json: files[4].file_offset: element 4 begins at "},
        {"another stored size", set("nic.rom", "stored_size", integer(12)), "manifest.json: files[4].stored_size: element 4 is "},
        {"a path", set("nic.rom", "file", text("../img.bin")), "manifest.json: files[4].file: \"../img.bin\" is no plain file name"},
        {"a leading dot", set("nic.rom", "file", text(".nic")), "manifest.json: files[4].file: \".nic\" is no plain file name"},
        {"a reserved name", set("nic.rom", "file", text("BASE.BIN")), "manifest.json: files[4].file: \"BASE.BIN\" is no plain"},
        {"a name too long for a header", set("nic.rom", "name", text(std::string(231, 'n'))),
         "manifest.json: files[4].name: expected a string of at most 230 code points 0 to 255\n"},
        {"a name too long for any element", set("nic.rom", "name", text(std::string(256, 'n'))),
         "manifest.json: files[4].name: expected a string of at most 230 code points 0 to 255\n"},
        {"a symlink out of the folder", link_at("nic.rom", "../img.bin"),
         "tree/nic.rom is a symbolic link that leads out of tree\n"},
        {"a link loop",
         [](Folder& f) {
             // nic.rom points to loop and loop points back to nic.rom, so following them never
             // reaches a file.
             fs::remove(f.tree + "/nic.rom");
             fs::create_symlink("loop", f.tree + "/nic.rom");
             fs::create_symlink("nic.rom", f.tree + "/loop");
         },
         "tree/nic.rom is a link loop\n"},
        {"the manifest a link loop", link_at("manifest.json", "manifest.json"), "tree/manifest.json is a link loop\n"},
        {"base.bin missing", [](Folder& f) { fs::remove(f.tree + "/base.bin"); }, "tree/base.bin is missing\n"},
        // Sparse: its size is looked at, not a byte of it read.
        {"base.bin of 2 GB, as the manifest says",
         [](Folder& f) {
             fs::resize_file(f.tree + "/base.bin", uint64_t{1} << 31);
             // The manifest's size is raised to the same 2147483648 bytes, so the size agrees and
             // the check of the image's kind is the one that refuses. The next case leaves the
             // manifest alone and gets the message about size and sha256.
             f.edit([](JsonValue& m) { member(member(m, "base"), "size") = integer(int64_t{1} << 31); });
         },
         "base.bin is not a BIOS image of this family: it holds 2147483648 bytes, not the 131072 or 262144 of a 128 KB or "
         "256 KB image\n"},
        {"base.bin of 2 GB, not as the manifest says",
         [](Folder& f) { fs::resize_file(f.tree + "/base.bin", uint64_t{1} << 31); },
         "base.bin does not match the size and sha256 that manifest.json gives for it\n"},
        {"base.bin changed",
         [](Folder& f) {
             Bytes b = f.t.image;
             b[100] ^= 1;
             write_file_bytes(f.tree + "/base.bin", b);
         },
         "base.bin does not match the size and sha256 that manifest.json gives for it\n"},
        {"kept elements out of order",
         [](Folder& f) {
             f.edit([](JsonValue& m) {
                 auto& files = member(m, "files").items;
                 // After the swap the entry at place 4 has a lower index than the one before it,
                 // so that place is named and not place 3.
                 std::swap(files[3], files[4]);
             });
         },
         "manifest.json: files[4].index: the kept elements must stay in base.bin's order\n"},
        {"the system BIOS without an entry",
         [](Folder& f) {
             f.edit([](JsonValue& m) {
                 auto& files = member(m, "files").items;
                 files.erase(files.begin());
             });
             // With the file gone as well, it can't be reported as a stray one, and the refusal
             // stays the one line that is checked for.
             fs::remove(f.tree + "/SYSTEM.BIN");
         },
         "manifest.json: files: the system BIOS (element 0) has no entry; it stays base.bin's and can't be removed\n"},
        {"the system BIOS changed", [](Folder& f) { write_file_bytes(f.tree + "/SYSTEM.BIN", text_bytes(10)); },
         "SYSTEM.BIN: a changed system BIOS is not built yet; the system BIOS stays base.bin's\n"},
    };
    InspectImage t = two_half_image();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f(t);
        c.damage(f);
        ToolRun run = f.build();
        // A bad folder ends with status 1; a wrong set of options ends with 2, as OptionRules
        // expects.
        EXPECT_EQ(run.status, 1) << run.out;
        // One line: whole where the table gives it whole.
        if (c.message.back() == '\n') EXPECT_EQ(run.err, c.message);
        else EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Together with the search for a part of the message, this makes sure that a refusal is
        // one line, with no second message before or after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));
        EXPECT_EQ(f.r.now(), t.image);
    }

    {
        SCOPED_TRACE("a key given twice: refused at its place, the first one named");
        Folder f(t);
        Bytes b = read_file_bytes(f.tree + "/manifest.json");
        std::string text(b.begin(), b.end());
        // Searched for as the extract writes it: compact, with the comma behind it. No edit has
        // run on this folder, so the text is still the tool's own.
        const std::string key = "\"file\":\"nic.rom\",";
        size_t first = text.find(key);
        ASSERT_NE(first, std::string::npos);
        text.insert(first + key.size(), "\n\"file\":\"vga.rom\",");
        write_file_bytes(f.tree + "/manifest.json", Bytes(text.begin(), text.end()));
        ToolRun run = f.build();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "manifest.json: line 2 column 1: the key \"file\" is given twice in one object (first at line 1 column " +
                               std::to_string(first + 1) + ")\n");
        EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));
    }

    // A stray file: a refusal under --strict, else a warning; hidden names are the user's.
    Folder f(t);
    write_file_bytes(f.tree + "/NOTES.TXT", Bytes{'n'});
    // A name with a leading dot is not reported, not even under --strict: the messages expected
    // below name NOTES.TXT alone.
    fs::create_directory(f.tree + "/.git");
    ToolRun strict = f.build({"--strict"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "NOTES.TXT is in the folder but not in manifest.json; nothing is built (--strict)\n");
    EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));
    ToolRun run = f.build();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "NOTES.TXT is in the folder but not in manifest.json; it is left out\n");
    EXPECT_EQ(f.built(), t.image);
}

TEST(FolderBuild, OptionRules) {
    Folder f(plain_image());
    std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--build=tree", "--output=new.bin", "img.bin"}, "tarven: --build takes no image name, not 'img.bin'\n"},
        {{"--build=tree"}, "tarven: --build needs --output=FILE\n"},
        {{"--build=tree", "--output=tree/base.bin"}, "tarven: --output=tree/base.bin lies in tree; a build never writes into its own folder\n"},
        {{"--build=tree", "--output=new.bin", "--extract-all=x"}, "tarven: options '--build' and '--extract-all' exclude each other\n"},
        {{"--build=tree", "--output=new.bin", "--verify"}, "tarven: options '--build' and '--verify' exclude each other\n"},
        {{"--build=tree", "--output=new.bin", "--backup"}, "tarven: options '--build' and '--backup' exclude each other\n"},
    };
    // The target counts from the scratch folder, where the link lies, so writing to link.bin would
    // write to tree/a.rom. In the loop below "--quiet" only fills the place of "--force", so both
    // rounds pass the same number of options.
    fs::create_symlink("tree/a.rom", f.r.dir.file("link.bin"));
    // A link of one's own at FILE is followed, so one into the folder is refused, --force or not.
    for (const char* force : {"--quiet", "--force"})
        cases.push_back({{"--build=tree", "--output=link.bin", force},
                         "tarven: --output=link.bin lies in tree; a build never writes into its own folder\n"});
    for (const char* out : {"-", "/dev/stdout"})
        cases.push_back({{"--build=tree", std::string("--output=") + out, "--json"},
                         "tarven: --build with --output=" + std::string(out) +
                             " writes the image on standard output; --json can't go there too\n"});
    // Read before the cases run, so that it can be compared once every refused command has had its
    // chance to write through link.bin.
    const Bytes rom = read_file_bytes(f.tree + "/a.rom");
    for (const auto& [args, message] : cases) {
        ToolRun run = f.r.run(args);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.err, message);
        EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));
    }
    // One of the cases names tree/base.bin as its output, so the file must still hold the
    // extracted image.
    EXPECT_EQ(read_file_bytes(f.tree + "/base.bin"), f.t.image);

    EXPECT_EQ(read_file_bytes(f.tree + "/a.rom"), rom);
    // symlink_status looks at the name itself and does not follow it: link.bin must still be a
    // link, not a plain file put in its place.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.r.dir.file("link.bin"))));

    // "-": the image on standard output, the summary on standard error.
    ToolRun piped = f.r.run({"--build=tree", "--output=-", "--quiet"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), f.t.image);
    EXPECT_EQ(piped.err, "tree built into -: identical to base.bin\n");
}

ToolRun traced(const std::string& folder, const std::vector<std::string>& strace_args, const std::vector<std::string>& args) {
    return run_traced(TARVEN_BINARY, folder, strace_args, args);
}

TEST(FolderBuild, LinksAreFollowedOnlyWhileTheyStayInTheFolder) {
    struct Case {
        const char* what;
        std::function<void(Folder&)> plant;  // nic.rom made a link; the file itself kept under a hidden name
        bool inside;
    };
    auto link = [](std::function<std::string(Folder&)> target) {
        // nic.rom is moved before target is called, because a target may move it again or plant
        // further links. Its new home has a leading dot, so it is not reported as stray and
        // standard error can be expected empty.
        return [=](Folder& f) {
            fs::create_directory(f.tree + "/.sub");
            fs::rename(f.tree + "/nic.rom", f.tree + "/.sub/nic.rom");
            fs::create_symlink(target(f), f.tree + "/nic.rom");
        };
    };
    // What counts is each step of the way, not only where it ends: "../tree/.sub/nic.rom" reaches
    // a file of the folder but leaves it on the way, so it is refused. An absolute path that leads
    // into the folder is accepted.
    const std::vector<Case> cases = {
        {"to a file beside it", link([](Folder& f) {
             fs::rename(f.tree + "/.sub/nic.rom", f.tree + "/.nic.rom");
             return std::string(".nic.rom");
         }), true},
        {"into a folder of the folder", link([](Folder&) { return std::string(".sub/nic.rom"); }), true},
        {"through another link", link([](Folder& f) {
             fs::create_symlink(".sub/nic.rom", f.tree + "/.again");
             return std::string(".again");
         }), true},
        {"absolute, into the folder", link([](Folder& f) { return fs::canonical(f.tree).string() + "/.sub/nic.rom"; }), true},
        {"absolute, out of the folder", link([](Folder& f) { return f.r.dir.file(f.r.name); }), false},
        {"out of the folder and back in", link([](Folder&) { return std::string("../tree/.sub/nic.rom"); }), false},
        {"through a link out of the folder", link([](Folder& f) {
             // Counted from tree/.sub, "../.." is the scratch folder, so .sub/up/img.bin is the
             // image outside the folder. The first link's own text has no ".." in it; only
             // following the second one shows where it leads.
             fs::create_symlink("../..", f.tree + "/.sub/up");
             return std::string(".sub/up/img.bin");
         }), false},
    };
    // The kernel's resolution beneath the folder, then the walk one name at
    // a time that stands in where the kernel has none.
    const std::vector<std::vector<std::string>> ways = {{}, {"-e", "inject=openat2:error=ENOSYS"}};
    InspectImage t = two_half_image();
    for (const auto& way : ways) {
        // Only the second way needs strace. GTEST_SKIP would mark the whole test as skipped
        // although its first way has run, so a note is printed and the loop goes on.
        if (!way.empty() && !strace_works()) {
            std::printf("strace can't trace here: the walk by names is not tried\n");
            continue;
        }
        // Both ways run the same cases with the same expected results, so the walk by names may be
        // neither stricter nor laxer than the kernel.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (way.empty() ? "" : ", without openat2"));
            Folder f(t);
            c.plant(f);
            std::vector<std::string> args = {"--build=tree", "--output=new.bin", "--quiet"};
            ToolRun run = way.empty() ? f.r.run(args) : traced(f.r.dir.path, way, args);
            if (c.inside) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(f.built(), t.image);
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "tree/nic.rom is a symbolic link that leads out of tree\n");
                EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));
            }
        }
    }
}

// The open of the listed file is held back a second and a half while the
// file is swapped for a link out of the folder, or for a FIFO that no one
// writes: what the build checked is what it reads, or it refuses.
TEST(FolderBuild, AFileSwappedWhileTheBuildRunsIsNeverReadThroughTheSwap) {
    if (!strace_works()) GTEST_SKIP() << "strace can't trace here";
    struct Case {
        const char* what;
        std::function<void(Folder&)> swap;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a link to a file outside",
         [](Folder& f) { fs::create_symlink("../secret.rom", f.tree + "/nic.rom"); },
         "tree/nic.rom is a symbolic link that leads out of tree\n"},
        {"a FIFO", [](Folder& f) { ::mkfifo((f.tree + "/nic.rom").c_str(), 0600); }, "tree/nic.rom is not a regular file\n"},
    };
    InspectImage t = two_half_image();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f(t);
        // A ROM of its own, which a build that read it would pack into its output.
        write_file_bytes(f.r.dir.file("secret.rom"), option_rom(0x7777, 0x0003, 2048, 9));
        // Set by the build's thread and polled by this one, hence atomic. The ToolRun is a plain
        // object and may be read only after join.
        std::atomic<bool> done{false};
        ToolRun run;
        // From here to the join there must be no ASSERT or other early return: destroying a thread
        // that can still be joined ends the whole process.
        std::thread build([&] {
            // Only the first open of the name, in either form, is held back.
            run = traced(f.r.dir.path,
                         {"-P", "nic.rom", "-P", "tree/nic.rom", "-e", "trace=openat,openat2,open", "-e",
                          "inject=openat,openat2,open:delay_enter=1500000:when=1"},
                         {"--build=tree", "--output=new.bin", "--quiet"});
            done = true;
        });
        // strace counts the delay in microseconds: 1500000 is a second and a half. The swap after
        // half a second is thus made while the open is still held back, provided the build has
        // reached it by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The name has to be free before the swap, since neither a link nor a FIFO can be made
        // over a file that is there.
        fs::remove(f.tree + "/nic.rom");
        c.swap(f);
        bool waited = false;
        // Waits at most 100 x 50 ms = 5 s, well beyond the delay, and stops as soon as the build
        // is done.
        for (int k = 0; k < 100 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            // Held in the open of the FIFO: a writer that comes and goes lets it go on.
            waited = true;
            // Opening a FIFO to write without O_NONBLOCK would wait for a reader and could hang
            // the test itself. With the flag it fails at once if no one reads, and lets a waiting
            // reader go on if there is one; closing it then gives that reader the end of the file.
            int fd = ::open((f.tree + "/nic.rom").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        build.join();
        // A build stuck on the FIFO becomes a failed check here and not a test that never ends.
        EXPECT_FALSE(waited) << "the build waited on the FIFO";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(fs::exists(f.r.dir.file("new.bin")));
    }
}

}  // namespace
