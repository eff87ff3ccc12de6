// String chunks and name objects.

#include <cstring>
#include <string>

#include "graphics/core/chunk.h"
#include "graphics/core/name.h"
#include "graphics/core/stream.h"
#include "graphics/core/streambytes.h"
#include "graphics/core/stringfunctions.h"
#include "graphics/core/stringstream.h"
#include "graphics/core/tests/iotesting.h"

namespace {

using StringChunkTest = IoTest;

// The callback returns void because the ASSERT macros inside the lambdas can be used in void
// functions only. As a plain function pointer it accepts lambdas without captures.
std::string Written(void (*write)(Stream*))
{
    const std::vector<uint8_t> bytes = StreamWrittenBytes([&](Stream* s) {
        write(s);
        return true;
    });
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the bytes together with the stream that reads them. The stream is closed in the
// destructor's body, before data is destroyed, so its bytes are there for as long as it is open.
struct Memory
{
    explicit Memory(std::string bytes) : data(std::move(bytes))
    {
        // The record itself ends with the constructor; the stream needs just the bytes it points
        // to.
        StreamMemory memory{reinterpret_cast<uint8_t*>(data.data()), data.size()};
        stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    }
    ~Memory() { StreamClose(stream, nullptr); }
    std::string data;
    Stream* stream;
};

// Twelve bytes, low byte first in each word. The size is that of the body, including any padding
// the test adds.
std::string Header(uint32_t type, uint32_t size)
{
    std::string bytes;
    for (uint32_t word : {type, size, 0x1C020016u}) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(char(word >> (8 * i)));
        }
    }
    return bytes;
}

struct SizeCase
{
    const char* text;
    uint32_t size;
};

using StringFunctionsTest = IoTest;

TEST_F(StringFunctionsTest, CaseInsensitiveCompareStopsAtTheShorterText)
{
    const StringFunctions* f = StringFunctionsGet();
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Hello", "hELLO", 0},     {"abc", "ABCD", 0}, // the end of either text ends the compare
        {"ABCD", "abc", 0},        {"", "xyz", 0},
        {"ABC", "abd", 'c' - 'd'}, // both sides lowered before the difference
        {"abd", "ABC", 'd' - 'c'}, {"Z", "a", 'z' - 'a'},
        {"[", "a", '[' - 'a'}, // '[' follows 'Z' but is no letter
        {"@x", "`x", '@' - '`'},   {"a", nullptr, 0},
        {nullptr, "a", 0},
    };
    for (const Case& c : cases) {
        // Checks the exact difference, not just its sign. As the shorter text ends the compare, 0
        // means that one text begins with the other, and a null gives 0 as well; callers who need
        // equality must also compare lengths.
        EXPECT_EQ(f->compareIgnoreCase(c.a, c.b), c.expected)
            << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
    }
}

TEST_F(StringFunctionsTest, CaseChangesTouchOnlyAsciiLetters)
{
    const StringFunctions* f = StringFunctionsGet();
    // '@', '[', '`' and '{' are the neighbours of the two letter ranges, so a bound that is off by
    // one would change them. The byte above 127 must stay as it is. The change is made in place,
    // hence the writable arrays.
    char upper[] = "azAZ09@[`{\xE9";
    EXPECT_EQ(f->toUpper(upper), upper);
    EXPECT_STREQ(upper, "AZAZ09@[`{\xE9");
    char lower[] = "azAZ09@[`{\xC9";
    EXPECT_EQ(f->toLower(lower), lower);
    EXPECT_STREQ(lower, "azaz09@[`{\xC9");
}

TEST_F(StringFunctionsTest, CharacterSearchesFindFirstLastAndTheTerminator)
{
    const StringFunctions* f = StringFunctionsGet();
    const char text[] = "a/b/c";
    EXPECT_EQ(f->findChar(text, '/'), text + 1);
    EXPECT_EQ(f->findLastChar(text, '/'), text + 3);
    // As with strchr, a search for 0 finds the terminator, at index 5 here, from either direction.
    EXPECT_EQ(f->findChar(text, 0), text + 5);
    EXPECT_EQ(f->findLastChar(text, 0), text + 5);
    EXPECT_EQ(f->findChar(text, 'x'), nullptr);
    EXPECT_EQ(f->findLastChar(text, 'x'), nullptr);
}

TEST_F(StringChunkTest, BodySizesAndPadding)
{
    // The body holds the text and its NUL, rounded up to a multiple of 4: "abc" needs 3 + 1 = 4,
    // while "abcd" needs 5 and gets 8. Null counts as an empty text.
    const SizeCase cases[] = {{"abc", 4}, {"abcd", 8}, {"", 4}, {nullptr, 4}, {"abcdefg", 8}};
    for (const SizeCase& c : cases) {
        EXPECT_EQ(StringStreamGetSize(c.text), c.size) << (c.text ? c.text : "null");
    }
    std::string bytes = Written([](Stream* s) { ASSERT_NE(StringStreamWrite("abcd", s), nullptr); });
    EXPECT_EQ(bytes, Header(kChunkString, 8) + std::string("abcd\0\0\0\0", 8));
    // A null text is written as an empty one and answered with "", since a null answer would mean
    // failure.
    bytes = Written([](Stream* s) { ASSERT_STREQ(StringStreamWrite(nullptr, s), ""); });
    EXPECT_EQ(bytes, Header(kChunkString, 4) + std::string(4, '\0'));
}

TEST_F(StringChunkTest, ReadFindsTheStringBehindAnotherChunk)
{
    // The leading chunk has 3 bytes and no padding, so the search must step by the exact size to
    // land on the string's header.
    Memory memory(Header(0x50, 3) + "xyz" + Header(kChunkString, 8) + std::string("hello\0\0\0", 8));
    char* text = StringStreamRead(nullptr, 0, memory.stream);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    // With a null buffer the reader allocates the text, and the caller releases it with
    // StringFree.
    StringFree(text);
}

TEST_F(StringChunkTest, WideStringKeepsTheLowBytes)
{
    // Two bytes per character, low byte first: 'i' comes with a high byte of 01, which is dropped.
    Memory memory(Header(kChunkWideString, 6) + std::string("h\0i\x01\0\0", 6));
    char buffer[8];
    ASSERT_EQ(StringStreamRead(buffer, sizeof(buffer), memory.stream), buffer);
    EXPECT_STREQ(buffer, "hi");
}

TEST_F(StringChunkTest, CallersBufferMustHoldTheText)
{
    std::string chunk = Header(kChunkString, 8) + std::string("abcdef\0\0", 8);
    char buffer[16];
    {
        Memory memory(chunk);
        // The buffer has to hold the text, not the padded body: 7 is enough although the body has
        // 8 bytes. With 6 the NUL has no room, and the read below is refused instead of cut short.
        EXPECT_EQ(StringStreamRead(buffer, 7, memory.stream), buffer) << "six characters and the NUL fit";
        EXPECT_STREQ(buffer, "abcdef");
    }
    {
        Memory memory(chunk);
        std::memset(buffer, 'q', sizeof(buffer));
        EXPECT_EQ(StringStreamRead(buffer, 6, memory.stream), nullptr);
        EXPECT_EQ(TakeError().code, kErrorNameTooLong);
    }
    {
        Memory memory(Header(kChunkString, 4) + "abcd");
        // Filled with 'q' so that the end of the text can come from nowhere but the reader.
        std::memset(buffer, 'q', sizeof(buffer));
        ASSERT_EQ(StringStreamRead(buffer, sizeof(buffer), memory.stream), buffer);
        EXPECT_STREQ(buffer, "abcd") << "a body without its NUL is terminated";
    }
    {
        Memory memory(Header(kChunkString, 4) + "abcd");
        char* text = StringStreamRead(nullptr, 0, memory.stream);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "abcd");
        StringFree(text);
    }
}

TEST_F(StringChunkTest, LongStringReadIntoANewBlock)
{
    // The body takes 5001 bytes rounded up to 5004, so the allocated block must follow the chunk's
    // size.
    std::string longText(5000, 'k');
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    ASSERT_NE(StringStreamWrite(longText.c_str(), stream), nullptr);
    StreamMemory out{};
    StreamClose(stream, &out);
    Stream* in = StreamOpen(kStreamMemory, kStreamRead, &out);
    char* text = StringStreamRead(nullptr, 0, in);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), longText);
    StringFree(text);
    StreamClose(in, nullptr);
    MemoryFree(out.block);
}

using NameTest = IoTest;

TEST_F(NameTest, SetAcceptsUpTo31Characters)
{
    Name* name = NameCreate();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(NameGet(name), "");
    // 31 characters plus the NUL make 32. One more is refused as a whole, without cutting the
    // text, while null clears the name.
    std::string text31(31, 'n');
    EXPECT_EQ(NameSet(name, text31.c_str()), name);
    EXPECT_EQ(NameGet(name), text31);
    EXPECT_EQ(NameSet(name, std::string(32, 'm').c_str()), nullptr);
    EXPECT_EQ(NameGet(name), text31) << "a refused text leaves the name";
    EXPECT_EQ(NameSet(name, nullptr), name);
    EXPECT_STREQ(NameGet(name), "");
    EXPECT_TRUE(NameDestroy(name));
    EXPECT_TRUE(NameDestroy(nullptr));
}

TEST_F(NameTest, NameChunkRoundTrip)
{
    Name* name = NameCreate();
    NameSet(name, "door_left");
    // The body is a 4-byte word followed by a string chunk: "door_left" with its NUL takes 10
    // bytes, padded to 12, so 4 + 12 + 12 = 28.
    EXPECT_EQ(NameStreamGetSize(name), 12u + 16u);
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    ASSERT_EQ(NameStreamWrite(name, stream), name);
    int value = 5;
    // Writes a header with no body and hands back the pointer it was given, here that of an int.
    ASSERT_EQ(NameStreamWriteEmpty(&value, stream), &value);
    StreamMemory out{};
    StreamClose(stream, &out);
    EXPECT_EQ(out.length, 12u + 28u + 12u);
    Stream* in = StreamOpen(kStreamMemory, kStreamRead, &out);
    uint32_t size = 0;
    // NameStreamRead starts at the chunk's body, so the name header has to be found and passed
    // first. The streams in the next test therefore begin without one.
    ASSERT_TRUE(StreamFindChunk(in, kChunkName, &size, nullptr));
    EXPECT_EQ(size, 28u);
    Name* back = NameStreamRead(in);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(NameGet(back), "door_left");
    // Found from where NameStreamRead stopped, so that call must have used up its whole chunk.
    ASSERT_TRUE(StreamFindChunk(in, kChunkEmptyName, &size, nullptr));
    EXPECT_EQ(size, 0u);
    NameDestroy(back);
    NameDestroy(name);
    StreamClose(in, nullptr);
    MemoryFree(out.block);
}

TEST_F(NameTest, NameReadTakesAtMost32Characters)
{
    std::string one = std::string("\x01\0\0\0", 4);
    {
        // A stream may bring 32 characters, one more than NameSet accepts; the 33 of the next case
        // are refused. Both bodies are filled up to 36 bytes, so it is the text's length that
        // decides.
        Memory memory(one + Header(kChunkString, 36) + std::string(32, 'a') + std::string(4, '\0'));
        Name* name = NameStreamRead(memory.stream);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::strlen(NameGet(name)), 32u);
        NameDestroy(name);
    }
    {
        Memory memory(one + Header(kChunkString, 36) + std::string(33, 'a') + std::string(3, '\0'));
        EXPECT_EQ(NameStreamRead(memory.stream), nullptr);
    }
    {
        // Two bytes cannot fill the leading word, so the read fails before it reaches a string.
        Memory memory(one.substr(0, 2));
        EXPECT_EQ(NameStreamRead(memory.stream), nullptr);
    }
}

} // namespace
