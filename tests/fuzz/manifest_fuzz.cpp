// Fuzz target: any bytes as a folder's manifest.json for the build's manifest
// reader. It either takes the text, and then every file it names is a plain
// name of the folder and every field lies in its range, or refuses it with one
// line that names manifest.json; the same text always gets the same answer.
#include <string>

#include "fuzz_target.h"
#include "ops/build/manifest.h"

namespace {

bool lower_hex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

TARVEN_FUZZ_TARGET(manifest_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Manifest manifest;
    std::string error;
    bool taken = manifest_read(text, manifest, error);
    fuzz_require(taken == error.empty(), "a refusal exactly when there is a reason");
    fuzz_require(error.find('\n') == std::string::npos, "the reason is one line");
    if (!taken) {
        fuzz_require(error.rfind("manifest.json: ", 0) == 0, "the reason names manifest.json");
    } else {
        fuzz_require(manifest.base_sha256.size() == 64 && lower_hex(manifest.base_sha256), "a SHA-256 in hex");
        for (const ManifestEntry& e : manifest.files) {
            fuzz_require(folder_name_safe(e.file), "every file a plain name of the folder");
            fuzz_require(!e.name || e.name->size() <= MAX_STORED_NAME, "a stored name that fits its header");
        }
    }
    Manifest again;
    std::string error_again;
    fuzz_require(manifest_read(text, again, error_again) == taken && error_again == error, "the same answer twice");
    return 0;
}
