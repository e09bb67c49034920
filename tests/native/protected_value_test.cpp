// The text of a protected password: base64 both ways, and the value with its
// prefix and its limit of 499 characters.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "config/base64.h"
#include "config/protected_value.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Encoded(const Bytes& data) {
    // Filled with question marks rather than nulls, so that the check of the last character proves
    // the terminator was written.
    std::string text(Base64Length(data.size()) + 1, '?');
    EncodeBase64(data.data(), data.size(), text.data());
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
}

struct Vector {
    const char* data;
    const char* text;
};

void PrintTo(const Vector& v, std::ostream* out) { *out << '"' << v.data << "\" as \"" << v.text << '"'; }

class Base64Vectors : public ::testing::TestWithParam<Vector> {};

// RFC 4648's own test vectors: each padding case both ways.
TEST_P(Base64Vectors, EncodeAndDecodeEachOther) {
    Bytes data = BytesOf(GetParam().data);
    std::string text = GetParam().text;
    EXPECT_EQ(Encoded(data), text);
    // One byte more than the decoder is told about. It must still hold 0xEE afterwards.
    Bytes decoded(data.size() + 1, 0xEE);
    // A value that no vector gives, so a decoder that forgets to set the size is noticed. For the
    // empty text the call must succeed and set it to 0.
    size_t size = 99;
    ASSERT_TRUE(DecodeBase64(text.c_str(), text.size(), decoded.data(), data.size(), &size));
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + static_cast<long>(size)), data);
    EXPECT_EQ(decoded.back(), 0xEE) << "wrote past the bytes decoded";
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         ::testing::Values(Vector{"", ""}, Vector{"f", "Zg=="}, Vector{"fo", "Zm8="},
                                           Vector{"foo", "Zm9v"}, Vector{"foob", "Zm9vYg=="},
                                           Vector{"fooba", "Zm9vYmE="}, Vector{"foobar", "Zm9vYmFy"}));

TEST(Base64, EveryByteValueAndEveryLengthRoundTrip) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(255 - i));
    // These bytes split into the six-bit values 62, 63, 62, 63, the last two characters of the
    // alphabet, which the texts of the vectors do not reach.
    EXPECT_EQ(Encoded(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
    // Runs from 0 to 256 bytes inclusive, so each remainder by three, and with it each form of
    // padding, comes up many times.
    for (size_t length = 0; length <= all.size(); ++length) {
        Bytes data(all.begin(), all.begin() + static_cast<long>(length));
        std::string text = Encoded(data);
        ASSERT_EQ(text.size(), Base64Length(length));
        // Room for exactly the bytes expected. At length 0 the vector's pointer may be null, and
        // decoding still has to succeed.
        Bytes decoded(length);
        size_t size = 0;
        ASSERT_TRUE(DecodeBase64(text.c_str(), text.size(), decoded.data(), decoded.size(), &size)) << length;
        EXPECT_EQ(decoded, data) << length;
    }
}

struct Invalid {
    const char* title;
    std::string text;
    // The capacity told to the decoder, in bytes; the buffer in the test is larger.
    size_t room;
};

// The title names a case in test listings, rather than its bytes.
void PrintTo(const Invalid& c, std::ostream* out) { *out << c.title; }

class Base64Invalid : public ::testing::TestWithParam<Invalid> {};

TEST_P(Base64Invalid, IsRefusedWithNothingDecoded) {
    const Invalid& c = GetParam();
    // Eight guard bytes follow the room. Bytes inside the room are not checked, so a refused text
    // may have changed them, and callers have to go by the size.
    Bytes data(c.room + 8, 0xEE);
    size_t size = 99;
    EXPECT_FALSE(DecodeBase64(c.text.c_str(), c.text.size(), data.data(), c.room, &size));
    EXPECT_EQ(size, 0u);
    // Nothing past the room, whatever the text.
    for (size_t i = c.room; i < data.size(); ++i) ASSERT_EQ(data[i], 0xEE) << i;
}

// "Zh==" differs from the valid "Zg==" in the low four bits of its second character, 33 against
// 32. Those bits belong to no byte and must be zero, or two texts would decode to the same data.
// "Zm9=" breaks the same rule with two bits, 61 against 60 in "Zm8=". In the last two cases 6
// bytes meet a room of 5, and 4 bytes a room of 3.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Invalid,
    ::testing::Values(Invalid{"one character short", "Zm9", 8}, Invalid{"one over", "Zm9vY", 8},
                      Invalid{"a character outside the alphabet", "Zm9*", 8},
                      Invalid{"the URL alphabet", "Zm9-", 8}, Invalid{"a blank", "Zm9 ", 8},
                      Invalid{"a line end", "Zm9v\r\nYmFy", 8}, Invalid{"a null", std::string("Zm\0v", 4), 8},
                      Invalid{"padding in the middle", "Zg==Zm9v", 8}, Invalid{"padding alone", "====", 8},
                      Invalid{"three padding characters", "Z===", 8},
                      Invalid{"padding before a character", "Zm=v", 8},
                      Invalid{"bits left over after one byte", "Zh==", 8},
                      Invalid{"bits left over after two bytes", "Zm9=", 8},
                      Invalid{"more bytes than the room", "Zm9vYmFy", 5},
                      Invalid{"one byte more than the room", "Zm9vYg==", 3}),
    [](const ::testing::TestParamInfo<Invalid>& info) {
        // Test names may not hold blanks or punctuation, so only letters and digits of the title
        // are kept. Titles must still differ after that.
        std::string name;
        for (const char* c = info.param.title; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST(ProtectedValue, IsTheTextThatBeginsWithThePrefix) {
    EXPECT_TRUE(IsProtectedValue("protected:Zm9v"));
    // The prefix alone is enough to count as protected, though decoding such a value fails. The
    // two questions are separate, and a caller must still check the decoder's result.
    EXPECT_TRUE(IsProtectedValue("protected:"));
    EXPECT_FALSE(IsProtectedValue("Protected:Zm9v"));
    EXPECT_FALSE(IsProtectedValue(" protected:Zm9v"));
    EXPECT_FALSE(IsProtectedValue("protected"));
    EXPECT_FALSE(IsProtectedValue(""));
}

TEST(ProtectedValue, FormatsUpTo499CharactersAndNoMore) {
    // 366 bytes are 488 characters of base64, 498 with the prefix; 367 take 492.
    Bytes fits(366, 0x5A), over(367, 0x5A);
    char value[TextRoom];
    ASSERT_TRUE(FormatProtectedValue(fits.data(), fits.size(), value));
    EXPECT_EQ(std::string(value), "protected:" + Encoded(fits));
    EXPECT_EQ(std::strlen(value), 498u);
    // 492 characters and the 10 of the prefix make 502, over the limit. The buffer still holds the
    // earlier value here, so the check below shows that a refusal empties it.
    EXPECT_FALSE(FormatProtectedValue(over.data(), over.size(), value));
    EXPECT_STREQ(value, "");
}

TEST(ProtectedValue, DecodesTheBlobAfterThePrefix) {
    unsigned char blob[8];
    size_t size = 0;
    ASSERT_TRUE(DecodeProtectedValue("protected:Zm9vYmE=", blob, sizeof blob, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob), size), "fooba");
    // The bare prefix is refused here although DecodeBase64 accepts an empty text, so an empty
    // blob is turned down as a rule of its own. The last text holds 9 bytes for a blob of 8.
    for (const char* value : {"Zm9vYmE=", "protected:", "protected:Zm9vYmE", "protected: Zm9vYmE=",
                              "protected:Zm9vYmFyYmF6"}) {
        SCOPED_TRACE(value);
        // Set anew for each value, or the 0 left by the one before would hide a size that was not
        // written.
        size = 99;
        EXPECT_FALSE(DecodeProtectedValue(value, blob, sizeof blob, &size));
        EXPECT_EQ(size, 0u);
    }
}

}  // namespace
