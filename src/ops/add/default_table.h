// The default files of the add options that stand alone, as their kinds'
// rows give them (component_kinds.h): the file each looks for, the name it
// is combined under, whether a missing one is named, and how it becomes the
// component.
#pragma once

#include "ops/convert/component_kinds.h"

// The option's default file; none when its kind has none.
inline const DefaultSource* default_source(int option) {
    const ComponentKind* kind = kind_of_option(option);
    return kind && kind->default_file.rule != DefaultRule::none ? &kind->default_file : nullptr;
}

// The options whose missing file is named in "Not found %s file !!!".
inline bool names_missing_file(int option) {
    const DefaultSource* d = default_source(option);
    return d && d->named_when_missing;
}
