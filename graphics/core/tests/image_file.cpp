// Image files through the format registry: extension forms, the search path,
// masks, writers and finding a name's extension on disk.
#include <gtest/gtest.h>

#include <cerrno>

#include "graphics/core/tests/imagefiletesting.h"
#include "testing/descriptors.h"

namespace {

// The two colours differ in every channel but alpha, so one pixel tells which file was loaded.
const TestColour kRed{255, 0, 0, 255};
const TestColour kGrey{128, 128, 128, 255};

// Ignores the name and returns a pixel of sevens, a value the solid test pictures do not have, so
// the result shows which reader ran. The caller destroys the image.
Image* OtherReader(const char*)
{
    Image* image = ImageCreate(1, 1, 32);
    ImageAllocatePixels(image);
    std::memset(image->pixels, 7, 4);
    return image;
}

using ImageFormatTest = ImageFileTest;

// "TST" meets the entry already there for "tst", so registration ignores letter case. A null
// writer leaves the earlier one in place, while a given reader replaces the old one: the first
// byte is 7 and not red's 255.
TEST_F(ImageFormatTest, RegisteringAgainUpdatesOneEntry)
{
    PutSolid("a.tst", 1, 1, kRed);
    ASSERT_EQ(ImageRegisterFileFormat("TST", OtherReader, nullptr), 1);
    Image* image = ImageReadByExtension("a.tst");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels[0], 7) << "the second reader replaced the first";
    ImageDestroy(image);
    // The writer given first is kept: writing still works.
    PutSolid("b.tst", 1, 1, kRed);
}

// An extension is tried all in lower case and all in upper case, with nothing between. The three
// files have the same contents, so "mixed.Tst" fails on its name alone.
TEST_F(ImageFormatTest, ExtensionFormsMatchExactlyInEitherCase)
{
    PutSolid("lower.tst", 1, 1, kRed);
    std::filesystem::copy_file(root / "lower.tst", root / "upper.TST");
    std::filesystem::copy_file(root / "lower.tst", root / "mixed.Tst");
    for (const char* name : {"lower.tst", "upper.TST"}) {
        Image* image = ImageReadByExtension(name);
        EXPECT_NE(image, nullptr) << name;
        if (image) {
            ImageDestroy(image);
        }
    }
    EXPECT_EQ(ImageReadByExtension("mixed.Tst"), nullptr);
}

// The first name is exactly 18 characters, a to r. A registered name is cut to that length but a
// file's extension is not, so the 20- and 22-character extensions match nothing although both
// files exist.
TEST_F(ImageFormatTest, ExtensionsKeepEighteenCharacters)
{
    ASSERT_EQ(ImageRegisterFileFormat("abcdefghijklmnopqr", TestImageRead, TestImageWrite), 1);
    ASSERT_EQ(ImageRegisterFileFormat("ABCDEFGHIJKLMNOPQRSTUV", TestImageRead, TestImageWrite), 1);
    PutSolid("x.tst", 1, 1, kRed);
    std::filesystem::copy_file(root / "x.tst", root / "x.abcdefghijklmnopqr");
    std::filesystem::copy_file(root / "x.tst", root / "x.abcdefghijklmnopqrstuv");
    std::filesystem::copy_file(root / "x.tst", root / "x.abcdefghijklmnopqrst");
    Image* kept = ImageReadByExtension("x.abcdefghijklmnopqr");
    ASSERT_NE(kept, nullptr);
    ImageDestroy(kept);
    // The 22-character registration was cut to the same 18 characters.
    EXPECT_EQ(ImageReadByExtension("x.abcdefghijklmnopqrstuv"), nullptr);
    EXPECT_EQ(ImageReadByExtension("x.abcdefghijklmnopqrst"), nullptr);
}

// The dot in "dir.tst/plain" belongs to the directory, so the name has no extension. The file
// exists and holds a valid picture, which rules out a missing file as the reason for the null.
TEST_F(ImageFormatTest, NamesWithoutAnExtensionAfterTheLastSeparatorFail)
{
    PutSolid("x.tst", 1, 1, kRed);
    std::filesystem::create_directories(root / "dir.tst");
    std::filesystem::copy_file(root / "x.tst", root / "dir.tst" / "plain");
    TestReaderCalls().clear();
    EXPECT_EQ(ImageReadByExtension("dir.tst/plain"), nullptr);
    EXPECT_TRUE(TestReaderCalls().empty());
    EXPECT_EQ(ImageReadByExtension("nothing.unknown"), nullptr);
    EXPECT_EQ(ImageReadByExtension("missing.tst"), nullptr);
    EXPECT_TRUE(TestReaderCalls().empty()) << "the reader runs only for files that exist";
}

// Each path entry is put in front of the name as it stands, which is why the entries end in a
// slash. missing/n.tst does not exist, second/n.tst does, and the search stops there without
// reaching first/.
TEST_F(ImageFormatTest, SearchPathDirectoriesAreTriedInOrderAndNeverTheNameAlone)
{
    PutSolid("first/n.tst", 1, 1, kRed);
    PutSolid("second/n.tst", 1, 1, kGrey);
    PutSolid("n.tst", 1, 1, kGrey);
    ASSERT_NE(ImageSetPath("missing/;second/;first/"), nullptr);
    EXPECT_STREQ(ImageGetPath(), "missing/;second/;first/");
    Image* image = ImageReadByExtension("n.tst");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PixelAt(image, 0, 0), kGrey);
    ImageDestroy(image);
    // The n.tst in the root is grey too, so the colour alone could not tell the two apart; the
    // reader's log can. It also shows that no reader ran for missing/.
    EXPECT_EQ(TestReaderCalls(), (std::vector<std::string>{"second/n.tst"}));

    // A directory without the file and no other: the name alone is not tried.
    ASSERT_NE(ImageSetPath("missing/"), nullptr);
    EXPECT_EQ(ImageReadByExtension("n.tst"), nullptr);

    // An absolute name is tried alone.
    TestReaderCalls().clear();
    // The path is still "missing/", so finding this file shows that an absolute name gets no
    // directory in front.
    const std::string absolute = (root / "first" / "n.tst").string();
    image = ImageReadByExtension(absolute.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PixelAt(image, 0, 0), kRed);
    ImageDestroy(image);
    EXPECT_EQ(TestReaderCalls(), (std::vector<std::string>{absolute}));
}

// The path comes to 10 * 12 + 30 * 13 + 6 = 516 characters. The one directory that exists is the
// last entry, so a path cut short anywhere would lose the picture.
TEST_F(ImageFormatTest, SearchPathGrowsBeyondItsFirstBuffer)
{
    std::string path;
    for (int32_t i = 0; i < 40; ++i) {
        path += "directory" + std::to_string(i) + "/;";
    }
    path += "first/";
    ASSERT_NE(ImageSetPath(path.c_str()), nullptr);
    EXPECT_EQ(ImageGetPath(), path);
    PutSolid("first/n.tst", 1, 1, kRed);
    Image* image = ImageReadByExtension("n.tst");
    ASSERT_NE(image, nullptr);
    ImageDestroy(image);
}

TEST_F(ImageFormatTest, FindFileExtensionFollowsListOrderLowerCaseFirst)
{
    ASSERT_EQ(ImageRegisterFileFormat("raw", TestImageRead, nullptr), 1);
    PutSolid("both.tst", 1, 1, kRed);
    std::filesystem::copy_file(root / "both.tst", root / "both.RAW");
    std::filesystem::copy_file(root / "both.tst", root / "only.TST");
    // "raw" is the newest registration, so its forms come first; the file
    // system finds names in any case, so the lower-case form answers.
    EXPECT_STREQ(ImageFindFileExtension("both"), ".raw");
    EXPECT_STREQ(ImageFindFileExtension("only"), ".tst");
    EXPECT_EQ(ImageFindFileExtension("none"), nullptr);
}

// A picture that cannot be looked up (its name is in another letter case, and
// listing the folder needs a descriptor that is not there) is not missing:
// the lookup raises the system's reason for the caller to name.
TEST_F(ImageFormatTest, ALookupWithoutAFreeDescriptorRaisesTheSystemsReason)
{
    PutSolid("Pages/Page.TST", 1, 1, kRed);
    ASSERT_NE(ImageSetPath("pages/"), nullptr);
    ErrorRecord cleared;
    // Reading the error also clears it, so the one read inside the block below can come only from
    // the lookup.
    ErrorGet(&cleared);
    // Starts non-null so that the null expected later must have been set by the lookup.
    const char* extension = "not looked up";
    ErrorRecord error{};
    {
        // Holds the descriptors until the block ends; the second lookup needs them back. The error
        // is read before that, while the shortage lasts.
        DescriptorsTaken taken(0);
        extension = ImageFindFileExtension("page");
        ErrorGet(&error);
    }
    EXPECT_EQ(extension, nullptr);
    EXPECT_EQ(error.code, kErrorFileOpen);
    // EMFILE is the system's code for a process that has no file descriptors left.
    EXPECT_EQ(error.systemReason, EMFILE);
    EXPECT_TRUE(ErrorIsShortage(&error));
    // With descriptors the same lookup finds it, and raises nothing.
    EXPECT_STREQ(ImageFindFileExtension("page"), ".tst");
    EXPECT_EQ(ErrorGet(&error)->code, kErrorNone);
}

TEST_F(ImageFormatTest, ReadMaskedAppliesTheMasksGreyAsAlpha)
{
    Image* picture = MakeImage(2, 1, 8, [](int32_t i, int32_t) {
        return TestColour{static_cast<uint8_t>(i), 10, 20, 255};
    });
    ASSERT_NE(ImageWrite(picture, "picture.tst"), nullptr);
    ImageDestroy(picture);
    Image* mask = MakeImage(2, 1, 32, [](int32_t x, int32_t) {
        // The grey is the brightest of the three colours: 90 from 30, 60, 90 and 200 from 200,
        // 100, 0. The mask's own alpha, here 255 and 0, plays no part.
        return x == 0 ? TestColour{30, 60, 90, 255} : TestColour{200, 100, 0, 0};
    });
    ASSERT_NE(ImageWrite(mask, "mask.tst"), nullptr);
    ImageDestroy(mask);

    Image* image = ImageReadMasked("picture.tst", "mask.tst");
    ASSERT_NE(image, nullptr);
    // The 8-bit picture becomes 32-bit, since a palette index has no room for an alpha per pixel.
    // Its colours stay as they were.
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(PixelAt(image, 0, 0), (TestColour{0, 10, 20, 90}));
    EXPECT_EQ(PixelAt(image, 1, 0), (TestColour{1, 10, 20, 200}));
    ImageDestroy(image);

    // A mask that cannot be read fails the whole call; the picture is not returned unmasked.
    EXPECT_EQ(ImageReadMasked("picture.tst", "missing.tst"), nullptr);
    Image* plain = ImageReadMasked("picture.tst", "");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->depth, 8);
    ImageDestroy(plain);
}

// An unknown extension and a registered one without a writer both give null. Success returns the
// same image, and in all three cases it stays with the caller, who destroys it once.
TEST_F(ImageFormatTest, WriteNeedsAWriter)
{
    Image* image = MakeImage(1, 1, 32, [](int32_t, int32_t) { return kRed; });
    EXPECT_EQ(ImageWrite(image, "x.unknown"), nullptr);
    ASSERT_EQ(ImageRegisterFileFormat("rdonly", TestImageRead, nullptr), 1);
    EXPECT_EQ(ImageWrite(image, "x.rdonly"), nullptr);
    EXPECT_EQ(ImageWrite(image, "x.tst"), image);
    ImageDestroy(image);
}

} // namespace
