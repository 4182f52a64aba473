// The names of the files a run works with beside the image, each given once:
// the work files (in the current folder, or where --work-dir puts them), the
// default files of the add options that are not the option's own, and the two
// files of an image folder.
#pragma once

#include <array>

// The packed add-in, left to the user after an add.
constexpr const char* WORK_FILE = "bios.rom";
// A member unpacked on the add path (an LZH add-in for its ROM check or to be
// packed again, a SCSI default's ROM, a slot component for the duplicate
// test), written as the unpacker always wrote it.
constexpr const char* UNPACK_OUTPUT = "original.tmp";
// The name a component's stored bytes go by in the unpacker's messages (the
// file they once went through; release, extract and the micro code take-out
// now unpack them in memory). An extract still keeps a user's file off it.
constexpr const char* COMPONENT_BUFFER_FILE = "FILE_BUF.BIN";
// An existing slot component taken out for the duplicate test.
constexpr const char* TAKE_OUT_FILE = "FILE_BUF.STV";
// The micro code component's name for its take-out (written no more either).
constexpr const char* MICROCODE_FILE = "CPU_FILE.STV";
// The add path's conversions and cuts.
constexpr const char* LOGO_WORK_FILE = "QuarnBmp.bmp";
constexpr const char* MIB_WORK_FILE = "QuarnMIB.doc";
constexpr const char* CUT_WORK_FILE = "FILE_TEM.STV";
// The ACPI default files: the table, and the DSDT merged onto it.
constexpr const char* ACPI_TABLE_FILE = "ACPITBL.BIN";
constexpr const char* DSDT_FILE = "DSDT.AML";

// Every work file a run may make, wherever WorkPaths puts it.
constexpr std::array<const char*, 8> RUN_WORK_FILES = {
    WORK_FILE, UNPACK_OUTPUT, COMPONENT_BUFFER_FILE, MICROCODE_FILE, TAKE_OUT_FILE, LOGO_WORK_FILE, MIB_WORK_FILE, CUT_WORK_FILE,
};

// An image folder (--extract-all, --build): its manifest and the base image.
constexpr const char* MANIFEST_FILE = "manifest.json";
constexpr const char* BASE_FILE = "base.bin";
// The update the boot block's micro code slot holds, when it holds one.
constexpr const char* BOOT_BLOCK_UPDATE_FILE = "boot-block-update.bin";
// What a form held as a folder adds to the element's file name.
constexpr const char* PARTS_FOLDER_SUFFIX = ".d";
