// Release and extract: find the option's component (asking for the slot when
// several are taken), then cut it out of the chain or unpack it into a file.
#include "ops/take/release_extract.h"

#include <array>
#include <string>
#include <vector>

#include "image/chain_walk.h"
#include "image/option_table.h"
#include "image/splice.h"
#include "lzh/unpack.h"
#include "ops/convert/component_kinds.h"
#include "ops/list/microcode.h"
#include "ops/microcode/update_add.h"
#include "image/unpack_memory.h"
#include "platform/files.h"
#include "platform/write_target.h"

namespace {

// The options that offer a slot menu on a new-format image: those whose kind
// has a slot family (component_kinds.h).
const ComponentKind* slot_option(int option_code) {
    const ComponentKind* kind = kind_of_option(option_code);
    return kind && kind->slots ? kind : nullptr;
}

// The character that names slot k of the family in the menu and the messages.
// k comes from the user's answer and may lie beyond the family.
char slot_letter(SlotLetters kind, int k) {
    switch (kind) {
    case SlotLetters::digits: return static_cast<char>('1' + k);
    case SlotLetters::letters: return static_cast<char>('A' + k);
    case SlotLetters::letters_then_digits: return static_cast<char>(k < 4 ? 'A' + k : '1' + (k - 4));
    }
    return '?';
}

struct SlotCandidates {
    int count = 0;
    int last_k = 0;      // slot number of the last component listed
    uint32_t listed = 0;  // bit k set for every slot k listed
};

// Prints a menu line for every component of the family and counts them, with
// the lookup's walk; the window is left as it was. The menu lines go out only
// when `show` (not for a --slot answer under --quiet).
SlotCandidates list_slot_candidates(Console& con, ImageState& image, const SlotFamily& family, bool show) {
    SlotCandidates found;
    ChainWalk w = chain_walk_begin(image, LOOKUP_WALK);
    for (; walking(w); chain_walk_next(w)) {
        uint16_t id = walk_component_id(w);
        if (id < family.first || id > family.last) continue;
        int k = id - family.first;
        // The name up to its first zero byte, as the menu has always shown it.
        if (show)
            console_printf(con, family.menu_line, slot_letter(family.letters, k),
                           console_name(con, ConsoleStream::out, walk_name(w).c_str()).c_str());
        ++found.count;
        found.last_k = k;
        found.listed |= 1u << k;
    }
    chain_walk_finish(w);
    return found;
}

// The slot a menu character names; nothing for one that names none.
std::optional<int> slot_of_answer(SlotLetters kind, int c) {
    bool digit = c >= '1' && c <= '6';
    if (kind == SlotLetters::digits) return digit ? std::optional<int>(c - '1') : std::nullopt;
    if (kind == SlotLetters::letters_then_digits && digit) return c - '1' + 4;
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return std::nullopt;
}

const char* nothing_done(bool extract) { return extract ? "nothing extracted" : "nothing released"; }

// A script's answer must name a slot the menu listed; anything else fails the
// option instead of releasing or extracting some other component.
OpResult unlisted_slot(Console& con, int option_code, char answer, bool extract) {
    console_highlight_printf(con, "--slot=%c names no listed slot of [%s]; %s", answer, short_name(option_code),
                             nothing_done(extract));
    return {Outcome::option_failed, false};
}

// A prompt that no one can answer: long options are given and standard input
// is no terminal, so the end of input means a script gave no answer.
bool unanswerable(const RunContext& run) {
    return run.settings.present && !console_input_is_terminal(run.con);
}

// Under --quiet a prompt that a --slot or --to answers is not shown.
bool answered_quietly(const RunContext& run, bool answered) { return answered && run.settings.quiet; }

enum class Choice : uint8_t { chosen, ends_run, fails_option };

// The slot the user types, or the --slot answer; an answer that names no
// slot (or the end of input) ends the run, as the menu always has. A --slot
// answer must name a listed slot, and the end of input with no one to answer
// fails the option: a script learns of both.
Choice choose_slot(RunContext& run, const OptionContext& opt, SlotLetters kind, uint32_t listed, bool extract, int& k) {
    Console& con = run.con;
    const bool shown = !answered_quietly(run, opt.slot_answer.has_value());
    if (shown) console_write(con, "Enter a choice:");
    if (opt.slot_answer) {
        std::optional<int> chosen = slot_of_answer(kind, *opt.slot_answer);
        if (!chosen || *chosen >= 32 || !(listed & (1u << *chosen))) {
            if (shown) console_write(con, "\n");
            unlisted_slot(con, opt.option_code, *opt.slot_answer, extract);
            return Choice::fails_option;
        }
        k = *chosen;
        return Choice::chosen;
    }
    int c = console_read_char(con);
    if (c == EOF && unanswerable(run)) {
        console_write(con, "\n");
        console_highlight_printf(con, "No slot chosen (no --slot and no answer on standard input); %s",
                                 nothing_done(extract));
        return Choice::fails_option;
    }
    std::optional<int> chosen = slot_of_answer(kind, c);
    if (!chosen) return Choice::ends_run;
    k = *chosen;
    return Choice::chosen;
}

bool names_work_file_in(const std::string& folder, const FilePlace& target) {
    return file_place_among(target, folder, RUN_WORK_FILES.data(), RUN_WORK_FILES.size());
}

bool is_work_file(const RunContext& run, const FilePlace& target) {
    if (file_place_same(target, file_place(visible_path(run.work, WORK_FILE)))) return true;
    std::optional<std::string> folder = private_dir_if_made(run.work);
    if (folder) return names_work_file_in(*folder, target);
    // No intermediate exists before the run's folder is made. Should it fail
    // to be made, they go to the current folder: a target named like one
    // there has the folder made now to tell.
    if (!names_work_file_in("", target)) return false;
    return names_work_file_in(private_dir(run.work), target);
}

// Where an extract goes: standard output for --to=-, else the file the
// name leads to.
struct ExtractTarget {
    std::string name;
    bool to_standard_output = false;
    WriteTarget file;
};

// Reads the target's name, typed at the prompt or given by --to; false
// (after the message) when there is none or it names the image (or the
// --output file that becomes it), the backup or a work file, which the
// extract would destroy, or something that is no file to write. With long
// options, a file of that name is replaced only with --force.
bool read_target_name(RunContext& run, const OptionContext& opt, ExtractTarget& target) {
    Console& con = run.con;
    std::string& name = target.name;
    if (!answered_quietly(run, opt.to_answer.has_value())) console_write(con, "Enter an extract file Name:");
    if (opt.to_answer) {
        name = *opt.to_answer;
        target.to_standard_output = name == STANDARD_OUTPUT_NAME;
        if (target.to_standard_output) return true;
    } else if (!console_read_word(con, name)) {
        console_highlight(con, "No extract file name given, nothing extracted");
        return false;
    }
    // Resolved once: the checks below and the write look at the same file,
    // the one a link of one's own leads to, by its device and inode.
    target.file = write_target(name, run.settings.force);
    target.file.swept = litter_swept(run.work.swept, target.file.folder.fd);
    const FilePlace named = file_place(target.file.path);
    FilePlace place = named;
    if (target.file.kind == TargetKind::regular || target.file.kind == TargetKind::stream ||
        target.file.kind == TargetKind::descriptor) {
        place.exists = true;
        place.dev = target.file.st.st_dev;
        place.ino = target.file.st.st_ino;
    }
    // The image's place as the driver recorded it once the image was open.
    const FilePlace* image_place = run_file_place(run.work, IMAGE_ROLE);
    if (file_place_same(place, image_place ? *image_place : file_place(run.image_name)) ||
        (run.settings.output && file_place_same(place, file_place(*run.settings.output)))) {
        console_highlight_printf(con, "Can't extract to %s: it is the image being edited", name.c_str());
        return false;
    }
    if (run.settings.backup && file_place_same(place, file_place(run.settings.backup_file))) {
        console_highlight_printf(con, "Can't extract to %s: it is the backup of this run", name.c_str());
        return false;
    }
    if (is_work_file(run, place)) {
        console_highlight_printf(con, "Can't extract to %s: it is a work file of this run", name.c_str());
        return false;
    }
    // An add-in of the run would be lost to the extract.
    if (run_file_place_in_role(run.work, place, ADD_IN_ROLE)) {
        console_highlight_printf(con, "Can't extract to %s: it is an add-in of this run", name.c_str());
        return false;
    }
    const std::string refusal = write_target_refusal(target.file);
    if (!refusal.empty()) {
        console_highlight_printf(con, "Can't extract to %s: %s", name.c_str(), refusal.c_str());
        return false;
    }
    // A FIFO or device is written into, not replaced.
    if (run.settings.present && !run.settings.force && target.file.kind == TargetKind::regular) {
        console_highlight_printf(con, "%s exists; nothing extracted (use --force)", name.c_str());
        return false;
    }
    // Without a link on the way the name's place is the one taken above.
    if (target.file.path == name) run_file_add_place(run.work, named, EXTRACT_TARGET_ROLE);
    else run_file_add(run.work, name, EXTRACT_TARGET_ROLE);
    return true;
}

// Writes the extracted bytes: a new file of the running user (never owner
// or mode of what stood at the name), committed whole but not flushed to
// disk (the image still holds them), or into the stream.
bool write_extracted(RunContext& run, const ExtractTarget& target, const std::vector<uint8_t>& bytes) {
    if (target.to_standard_output) {
        console_write_data(run.con, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
    }
    // Bytes written into the run's own standard output come after its text.
    if (target.file.kind == TargetKind::descriptor) console_flush(run.con);
    CommitNotes notes;
    bool written = write_target_put(target.file, bytes, nullptr, false, notes);
    console_lines(run.con, notes.warnings);
    if (written) return true;
    console_highlight_printf(run.con, "Can't write %s file, nothing extracted", target.name.c_str());
    return false;
}

// Under --strict what stands where the bytes land (through a link of one's
// own, the file it leads to) is kept until the run's end, so that a run that
// fails leaves it as it was; false (after the message) when it can't be
// kept. A descriptor of the run is written into, and has no name to keep.
bool keep_for_the_run(RunContext& run, const ExtractTarget& target) {
    if (!run.undo || target.to_standard_output || target.file.kind == TargetKind::descriptor) return true;
    std::string error;
    if (file_undo_keep(*run.undo, target.file.path, error)) return true;
    console_highlight_printf(run.con, "Can't extract to %s: %s", target.name.c_str(), error.c_str());
    return false;
}

// Unpacks the found component in memory and writes the file the user names
// in one step. False, with a message, when nothing was extracted; a file of
// that name is then as it was.
bool extract_component(RunContext& run, const OptionContext& opt, const ComponentSpan& found) {
    Console& con = run.con;
    ExtractTarget target;
    if (!read_target_name(run, opt, target)) return false;
    const std::vector<uint8_t>& stored = found.stored;
    MemoryUnpack unpacked;
    // A header size of 0 is how an archive without a member begins; the
    // reason is the one the unpacker gives such a buffer file.
    if (stored.empty() || stored[0] == 0)
        console_error_printf(con, "%s holds no LZH member\n", COMPONENT_BUFFER_FILE);
    else
        unpacked = unpack_in_memory(run.codec, con, stored.data(), stored.size());
    if (unpacked.result == UnpackResult::unknown_method) {
        console_highlight_printf(con, "Unknown packing method, %s is not written", target.name.c_str());
        return false;
    }
    if (unpacked.result != UnpackResult::done) {
        console_highlight_printf(con, "Can't unpack the component, %s is not written", target.name.c_str());
        return false;
    }
    // --update: one micro code update of the component, not the whole of it.
    std::vector<uint8_t> update;
    const bool one_update = opt.option_code == OPT_CPUCODE && run.settings.microcode_update;
    if (one_update && !microcode_pick_update(con, unpacked.bytes, *run.settings.microcode_update,
                                             "the micro code component", update))
        return false;
    // A dry run unpacks as the real one does and writes nothing.
    if (run.settings.dry_run) return true;
    if (!keep_for_the_run(run, target)) return false;
    return write_extracted(run, target, one_update ? update : unpacked.bytes);
}

// Writes the keyboard-controller block's bytes, unchanged, to the file the user names.
bool extract_kbc(RunContext& run, const OptionContext& opt, const ComponentSpan& found) {
    ExtractTarget target;
    if (!read_target_name(run, opt, target)) return false;
    if (run.settings.dry_run) return true;  // nothing is written outside the run's folder
    if (!keep_for_the_run(run, target)) return false;
    return write_extracted(run, target, found.stored);
}

void print_success(Console& con, int option_code, const std::string& keyword, bool extract, char slot) {
    const char* name = short_name(option_code);
    const char* done = extract ? "extracted" : "release";
    bool own_line = option_code == OPT_KBC || option_code == OPT_VGA || option_code == OPT_PCI || option_code == OPT_ISA;
    if (!own_line)
        console_printf(con, "[%s] ROM is %s", name, keyword.c_str());
    else if (slot != 0)
        console_printf(con, "[%s-%c] ROM is %s\n", name, slot, done);
    else
        console_printf(con, "[%s] ROM is %s\n", name, done);
}

OpResult not_found(Console& con, int option_code) {
    console_message(con, "Can't found [%s] ROM...\n", short_name(option_code));
    return {Outcome::option_failed, false};
}

// The span of the element at hand, its stored bytes read as the walk meets them.
ComponentSpan span_of(const ChainWalk& w) {
    return {w.p, w.element.size, walk_stored_bytes(w), walk_at_system_bios(w)};
}

}  // namespace

std::optional<ComponentSpan> find_component(ImageState& image, uint16_t target) {
    for (ChainWalk w = chain_walk_begin(image, LOOKUP_WALK); walking(w); chain_walk_next(w))
        if (walk_component_id(w) == target) return span_of(w);
    return std::nullopt;
}

OpResult release_or_extract(RunContext& run, OptionContext& opt) {
    Console& con = run.con;
    ImageState& image = run.image;
    const ImageGeometry& g = image.geometry;
    if (!opt.keyword) return {Outcome::option_failed, false};
    const std::string& keyword = *opt.keyword;
    const bool extract = equals_ignoring_case(keyword, "extract");
    if (opt.to_answer && !extract) {
        console_highlight_printf(con, "--to=%s: a release writes no file; nothing released", opt.to_answer->c_str());
        return {Outcome::option_failed, false};
    }
    const ComponentKind* slotted = opt.option_code == OPT_KBC ? nullptr : slot_option(opt.option_code);
    if (opt.slot_answer && !(slotted && !g.old_format)) return unlisted_slot(con, opt.option_code, *opt.slot_answer, extract);

    std::optional<ComponentSpan> found;
    char slot = 0;  // slot character of the messages; 0 for none
    if (opt.option_code == OPT_KBC) {
        // Nothing to say when the chain does not begin with a block.
        ChainWalk first = chain_walk_begin(image, WHOLE_ELEMENTS_WALK);
        if (!walking(first) || first.element.kind != ElementKind::kbc) return {Outcome::option_failed, false};
        found = span_of(first);
    } else {
        // The address argument of "/isa" belongs to the add path: here it is the first ISA slot.
        uint16_t target = opt.option_code == OPT_ISA ? ISA_FIRST : opt.target.component_id;
        if (slotted && !g.old_format) {
            const SlotFamily& family = *slotted->slots;
            SlotCandidates listed =
                list_slot_candidates(con, image, family, !answered_quietly(run, opt.slot_answer.has_value()));
            // A --slot answer is checked against the menu even when it needs no choice.
            if (opt.slot_answer && listed.count <= 1) {
                std::optional<int> named = slot_of_answer(family.letters, *opt.slot_answer);
                if (listed.count == 0 || named != listed.last_k)
                    return unlisted_slot(con, opt.option_code, *opt.slot_answer, extract);
            }
            if (listed.count == 0) {
                if (slotted->older_id == NO_COMPONENT) return not_found(con, opt.option_code);
                target = slotted->older_id;
            } else {
                int k = listed.last_k;
                if (listed.count > 1) {
                    Choice choice = choose_slot(run, opt, family.letters, listed.listed, extract, k);
                    if (choice == Choice::ends_run) return {Outcome::run_ended, false};
                    if (choice == Choice::fails_option) return {Outcome::option_failed, false};
                }
                target = static_cast<uint16_t>(family.first + k);
                slot = slot_letter(family.letters, k);
            }
        } else if (opt.option_code == OPT_ISA) {
            slot = slot_letter(SlotLetters::letters_then_digits, 0);
        }
        found = find_component(image, target);
        if (!found) return not_found(con, opt.option_code);
    }

    if (!extract && found->system_bios) {
        // Its place and its byte G are what the boot code starts from.
        console_highlight_printf(con, "[%s] The system BIOS, the chain's first element, is never released",
                                 short_name(opt.option_code));
        return {Outcome::option_failed, false};
    }
    if (!extract) {
        splice_out(image, found->p, found->s);
    } else {
        bool written = opt.option_code == OPT_KBC ? extract_kbc(run, opt, *found) : extract_component(run, opt, *found);
        if (!written) return {Outcome::option_failed, false};
    }
    print_success(con, opt.option_code, keyword, extract, slot);
    return {};
}
