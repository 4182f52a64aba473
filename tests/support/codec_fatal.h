// What a test of the codec's callers asks of a run that may end in a
// CodecFatal: the message, so that a table of cases can compare it.
#pragma once

#include <functional>
#include <string>

#include "lzh/member.h"

// The message of the CodecFatal that `body` throws, "" when it returns.
inline std::string fatal_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const CodecFatal& e) {
        return e.message;
    }
    return "";
}
