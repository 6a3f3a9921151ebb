#pragma once
// A few characters of each encoding, as its bytes and as the text they
// stand for, and the check that the page layer decodes them: alone, and
// between ASCII marks, which a decoder with state must give back as they are.

#include "page/charset.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

struct CharsetSample {
    const char* label;
    std::string bytes;
    std::u16string text;
};

inline void expectEachDecodesItsOwnText(std::span<const CharsetSample> samples) {
    for (const CharsetSample& s : samples) {
        SCOPED_TRACE(s.label);
        const auto encoding = encodingForLabel(s.label);
        ASSERT_TRUE(encoding.has_value());
        EXPECT_EQ(decodeBytes(s.bytes, *encoding), s.text);
        EXPECT_EQ(decodeBytes("<" + s.bytes + ">", *encoding), u"<" + s.text + u">");
    }
}
