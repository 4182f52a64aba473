// One-line text: printf into a string of any length, and image bytes shown
// without what would break the line.
#include <gtest/gtest.h>

#include "platform/text_format.h"

namespace {

TEST(TextFormat, PrintfIsNotCutAtAFixedBuffer) {
    std::string name(300, 'n');
    EXPECT_EQ(string_printf("%s=%04X", name.c_str(), 0xBEEFu), name + "=BEEF");
    EXPECT_EQ(string_printf("%s", ""), "");
}

TEST(TextFormat, PrintableReplacesControlBytesAndOnlyOnRequestHighOnes) {
    struct Case {
        std::string bytes;
        HighBytes high;
        const char* shown;
    };
    const Case cases[] = {
        {std::string("-lh\0-", 5), HighBytes::keep, "-lh?-"},
        {"a\tb\x7F" "c", HighBytes::keep, "a?b?c"},
        {"\x80\xFF ~", HighBytes::keep, "\x80\xFF ~"},
        {"\x80\xFF ~", HighBytes::replace, "?? ~"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.bytes, c.high), c.shown) << c.shown;
}

}  // namespace
