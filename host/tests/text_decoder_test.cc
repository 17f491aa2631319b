// Document texts in their own character sets, made UTF-8.
#include "charset/text_decoder.h"

#include <gtest/gtest.h>

namespace sdchost {
namespace {

// Uses EXPECT because googletest's ASSERT macros need a function that returns void. The decoder
// may therefore be null, and the loops below check it again before use.
std::unique_ptr<TextDecoder> Decoder(const char* encoding) {
    std::string error;
    auto decoder = TextDecoder::Create(encoding, error);
    EXPECT_TRUE(decoder) << error;
    return decoder;
}

TEST(TextDecoder, ReadsEachCharacterSet) {
    struct Case {
        const char* encoding;
        std::string bytes;
        std::string utf8;
    };
    // EF BF BD is U+FFFD, the mark for bytes that have no character. The literal with 81 is split
    // because the "b" after it is a hex digit and would be read as part of the escape. In the
    // IBM037 row, "p" is byte 70, which is ø in that set.
    const Case cases[] = {
        {"WINDOWS-1252", "plain", "plain"},
        {"WINDOWS-1252", "\xE4\xF6\xFC\xDF", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
        {"WINDOWS-1252", "\x80\x93\x94", "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D"},
        {"WINDOWS-1252", std::string("a\x81" "b"), "a\xEF\xBF\xBD" "b"},  // 0x81 is not defined there
        {"ISO-8859-1", "\x80\xE4", "\xC2\x80\xC3\xA4"},
        {"ISO-8859-5", "\xB0\xB1", "\xD0\x90\xD0\x91"},
        {"CP437", "\x84", "\xC3\xA4"},
        {"SHIFT_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // two-byte characters
        {"SHIFT_JIS", "\x93", "\xEF\xBF\xBD"},                            // cut off
        {"UTF-8", "\xC3\xA4\xFF", "\xC3\xA4\xEF\xBF\xBD"},
        // A set that does not keep the ASCII bytes as they are (EBCDIC):
        // texts of ASCII bytes alone are converted all the same.
        {"IBM037", "plain", "\xC3\xB8%/\xC3\x91>"},
    };
    for (const Case& c : cases) {
        auto decoder = Decoder(c.encoding);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->Decode(c.bytes), c.utf8) << c.encoding;
    }
}

TEST(TextDecoder, KnowsASetByItsUsualNames) {
    struct Case {
        const char* encoding;
        std::string bytes;
        std::string utf8;
    };
    // The bytes are picked to tell related sets apart: A4 is the euro sign in ISO 8859-15 but the
    // currency sign in Latin-1.
    const Case cases[] = {
        {"cp1252", "\x80", "\xE2\x82\xAC"},
        {"windows-1251", "\xC0", "\xD0\x90"},
        {"latin1", "\xE4", "\xC3\xA4"},
        {"ISO8859-15", "\xA4", "\xE2\x82\xAC"},
        {"IBM850", "\x84", "\xC3\xA4"},
        {"KOI8-R", "\xC1", "\xD0\xB0"},
        {"EUC-KR", "\xB0\xA1", "\xEA\xB0\x80"},
        {"utf8", "\xC3\xA4", "\xC3\xA4"},
    };
    for (const Case& c : cases) {
        auto decoder = Decoder(c.encoding);
        ASSERT_TRUE(decoder) << c.encoding;
        EXPECT_EQ(decoder->Decode(c.bytes), c.utf8) << c.encoding;
    }
}

TEST(TextDecoder, CodesAboveAByteAreMarked) {
    auto decoder = Decoder("WINDOWS-1252");
    // Codes arrive as 16-bit values here. FFFF does not fit in a byte and becomes one mark, while
    // its neighbours are decoded as usual.
    EXPECT_EQ(decoder->Decode(std::vector<uint16_t>{'a', 0xFFFF, 0xE4}), "a\xEF\xBF\xBD\xC3\xA4");
    // The length is given because a string built from the bare literal would end at the zero.
    EXPECT_EQ(decoder->Decode(std::vector<uint16_t>{0, 'x'}), std::string("\0x", 2)) << "a zero is a character";
    EXPECT_EQ(decoder->Decode(std::vector<uint16_t>{}), "");
}

TEST(TextDecoder, LongTextsComeOutWhole) {
    auto decoder = Decoder("WINDOWS-1252");
    // Each byte becomes two, so the 100000 bytes need 200000 in the result: room for the input's
    // length alone would not be enough.
    const std::string bytes(100000, '\xE4');
    std::string expected;
    for (size_t i = 0; i < bytes.size(); ++i) expected += "\xC3\xA4";
    EXPECT_EQ(decoder->Decode(bytes), expected);
}

TEST(TextDecoder, NamesAnUnknownCharacterSet) {
    std::string error;
    EXPECT_FALSE(TextDecoder::Create("NO-SUCH-CHARSET", error));
    EXPECT_NE(error.find("NO-SUCH-CHARSET"), std::string::npos);
}

TEST(ValidUtf8, ReplacesBrokenSequencesOnly) {
    EXPECT_EQ(ValidUtf8("ok \xC3\xA4"), "ok \xC3\xA4");
    // A lead byte with nothing after it gives one mark.
    EXPECT_EQ(ValidUtf8("\xC3"), "\xEF\xBF\xBD");
    // These three bytes would encode U+D800. Each byte gets its own mark, not the sequence as a
    // whole.
    EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "no surrogates";
    EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "no overlong forms";
}

}  // namespace
}  // namespace sdchost
