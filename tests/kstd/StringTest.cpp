// Tests of kSTD::CString: capacities after Set and Append with the 128-byte increment, formatting
// (counting pass and va_copy), setting and appending from the string's own text, and failures that
// leave the string unchanged.
#include "AllocTestSupport.h"

#include "kstd/String.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using String = kSTD::CString<Alloc>;

TEST(String, ConstructedWithoutText)
{
    String s;
    // A string without text returns null, not an empty string, so callers must check before
    // passing it to C string functions.
    EXPECT_EQ(s.GetText(), nullptr);
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_EQ(s.GetIncrement(), 128u);
}

TEST(String, SetAndAppendCapacities)
{
    String s;
    s.Set("abc");
    EXPECT_STREQ(s.GetText(), "abc");
    EXPECT_EQ(s.GetLength(), 3u);
    // Set allocates just the text and its terminator: 3 + 1 = 4.
    EXPECT_EQ(s.GetCapacity(), 4u);
    s.Append("de");
    EXPECT_STREQ(s.GetText(), "abcde");
    EXPECT_EQ(s.GetLength(), 5u);
    // The 5 characters and terminator exceed 4, so Append reallocates with the increment added: 3
    // + 2 + 1 + 128 = 134. The next append needs 105 + 1 = 106 and stays in this block.
    EXPECT_EQ(s.GetCapacity(), 134u);
    const char* block = s.GetText();
    const std::string hundred(100, 'x');
    s.Append(hundred.c_str());
    EXPECT_EQ(s.GetText(), block) << "fits in place";
    EXPECT_EQ(s.GetLength(), 105u);
    EXPECT_EQ(s.GetCapacity(), 134u);
    EXPECT_EQ(std::string(s.GetText()), "abcde" + hundred);
}

TEST(String, NullTextChangesNothingAndAppendWithoutTextIsSet)
{
    String s;
    s.Append(nullptr);
    s.Set(nullptr);
    EXPECT_EQ(s.GetText(), nullptr);
    s.Append("hello");
    EXPECT_STREQ(s.GetText(), "hello");
    // Append on a string without text adds no increment: 5 + 1 = 6, just as Set would give.
    EXPECT_EQ(s.GetCapacity(), 6u);
    s.Set(nullptr);
    s.Append(nullptr);
    EXPECT_STREQ(s.GetText(), "hello");
    const char* noFormat = nullptr;
// A null format is the case under test; the compiler's check of format strings does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    s.SetFormatted(noFormat);
    s.AppendFormatted(noFormat);
#pragma GCC diagnostic pop
    EXPECT_STREQ(s.GetText(), "hello");
}

TEST(String, SetFromItsOwnText)
{
    String s;
    s.Set("abcdef");
    // The source lies inside the block being replaced, so the new text must be copied before the
    // old block is freed.
    s.Set(s.GetText() + 2);
    EXPECT_STREQ(s.GetText(), "cdef");
    EXPECT_EQ(s.GetLength(), 4u);
    s.Set(s.GetText());
    EXPECT_STREQ(s.GetText(), "cdef");
}

TEST(String, AppendItsOwnText)
{
    String s;
    s.Set("abc");
    s.Append(s.GetText()); // reallocates
    EXPECT_STREQ(s.GetText(), "abcabc");
    const char* text = s.GetText();
    ASSERT_TRUE(text != nullptr);
    // The source "abc" ends at the terminator in index 6, which is also where the copy begins. Its
    // length must be measured beforehand, because the first byte written removes the terminator.
    s.Append(text + 3); // in place
    EXPECT_STREQ(s.GetText(), "abcabcabc");
    EXPECT_EQ(s.GetLength(), 9u);
}

TEST(String, FailedAllocationLeavesTheStringUnchanged)
{
    String s;
    s.Set("keep");
    const char* block = s.GetText();
    auto check = [&](const char* what)
    {
        EXPECT_EQ(s.GetText(), block) << what;
        EXPECT_STREQ(s.GetText(), "keep") << what;
        EXPECT_EQ(s.GetLength(), 4u) << what;
        EXPECT_EQ(s.GetCapacity(), 5u) << what;
    };
    {
        FailNthAllocation fail(1);
        s.Set("other");
        check("Set");
    }
    {
        FailNthAllocation fail(1);
        s.Append("more");
        check("Append");
    }
    {
        FailNthAllocation fail(1);
        // The text "5" would fit in the 5 bytes already there, yet the string is expected to stay
        // unchanged. SetFormatted therefore has to obtain a new block even for shorter text.
        s.SetFormatted("%d", 5);
        check("SetFormatted");
    }
    {
        FailNthAllocation fail(1);
        s.AppendFormatted("%d", 5);
        check("AppendFormatted");
    }
}

TEST(String, SetFormattedMeasuresThenFormats)
{
    String s;
    const std::string longArg(300, 'q');
    // The result has 4 + 300 + 5 = 309 characters. The arguments are read twice, once to count and
    // once to write, so the second pass needs its own copy of the argument list.
    s.SetFormatted("%d:%s:%x:%c", -12, longArg.c_str(), 255u, 'z');
    const std::string expected = "-12:" + longArg + ":ff:z";
    EXPECT_EQ(std::string(s.GetText()), expected);
    EXPECT_EQ(s.GetLength(), expected.size());
    EXPECT_EQ(s.GetCapacity(), expected.size() + 1);
    // The argument points into the string's current block, which must stay alive until the
    // formatting is finished.
    s.SetFormatted("[%s]", s.GetText()); // formatting from its own text
    EXPECT_EQ(std::string(s.GetText()), "[" + expected + "]");
}

TEST(String, AppendFormattedReallocatesWithTheIncrement)
{
    String s;
    s.Set("0123456789");
    ASSERT_EQ(s.GetCapacity(), 11u);
    // The result needs 10 + 2 + 1 = 13 bytes and the block has 11, so it is reallocated with the
    // increment. The next append needs 17 of the 141 bytes and fits.
    s.AppendFormatted("%d", 42);
    EXPECT_STREQ(s.GetText(), "012345678942");
    EXPECT_EQ(s.GetLength(), 12u);
    EXPECT_EQ(s.GetCapacity(), 10u + 128 + 3);
    const char* block = s.GetText();
    s.AppendFormatted(" %s=%u", "r", 7u);
    EXPECT_EQ(s.GetText(), block) << "fits in place";
    EXPECT_STREQ(s.GetText(), "012345678942 r=7");
    EXPECT_EQ(s.GetCapacity(), 141u);
    String empty;
    empty.AppendFormatted("%05d", 3);
    EXPECT_STREQ(empty.GetText(), "00003");
    EXPECT_EQ(empty.GetCapacity(), 6u);
}

TEST(String, EncodingErrorLeavesTheStringUnchanged)
{
    // In the default "C" locale this character has no multibyte form, so the formatting function
    // reports a negative length. That value must be caught before it is used as a size.
    const wchar_t unencodable[] = {0x100, 0};
    String s;
    s.SetFormatted("%ls", unencodable);
    EXPECT_EQ(s.GetText(), nullptr);
    s.Set("ok");
    s.SetFormatted("%ls", unencodable);
    EXPECT_STREQ(s.GetText(), "ok");
    s.AppendFormatted("%ls", unencodable);
    EXPECT_STREQ(s.GetText(), "ok");
    EXPECT_EQ(s.GetLength(), 2u);
}

TEST(String, DestructionFreesTheText)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    {
        String s;
        s.Set("x");
        s.Append("yz");
        // Append had to reallocate, and a single live block shows that it freed the one Set had
        // made.
        EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 1);
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

} // namespace
