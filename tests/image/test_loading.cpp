#include <gtest/gtest.h>

#include <string>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_File.h"
#include "common/counters.h"

TEST(FormatSelection, TheLastThreeCharactersDecide)
{
    struct Case {
        char const* name;
        G_Image::Format format;
    } const cases[] = {
        {"picture.TGA", G_Image::TGA},
        {"picture.Tga", G_Image::TGA},
        {"xtga", G_Image::TGA},
        {"tga", G_Image::TGA},
        {"a.scx", G_Image::SCX},
        {"a.PCX", G_Image::PCX},
        {"a.jpg", G_Image::JPG},
        {"dir.x/a.DdS", G_Image::DDS},
    };
    for (Case const& k : cases)
        EXPECT_EQ(G_Image::determineImageFormat(k.name), k.format) << k.name;
}

TEST(FormatSelection, UnknownEndingsAreRefusedWithTheWholeName)
{
    for (char const* name : {"photo.jpeg", "photo.jpg.bak", "photo", "photo.bmp", "ga", "a", "", "tg\xc1"}) {
        std::string message
            = raisedMessage<G_ImageException_UnknownImageFormat>([&] { G_Image::determineImageFormat(name); });
        EXPECT_EQ(message, std::string("Unknown Image format \"") + name + "\"");
    }
}

TEST(Loading, AFormatWithoutAReaderIsRefusedWithAnEmptyDetail)
{
    CounterCheck counters;
    char data[4] = {1, 2, 3, 4};
    for (int value : {1, 6, -1, 1000}) {
        G_Image image(2, 2);
        std::string message = raisedMessage<G_ImageException_UnknownImageFormat>(
            [&] { image.construct(static_cast<G_Image::Format>(value), data, 4); });
        EXPECT_EQ(message, "Unknown Image format \"\"");
        EXPECT_FALSE(image.isConstructed());
    }
    EXPECT_TRUE(counters.balanced());
}

TEST(Loading, AMemoryFileIsReadBeforeTheFormatIsTested)
{
    CounterCheck counters;
    char data[6] = {1, 2, 3, 4, 5, 6};
    R_MemoryFile file(data, 6);
    G_Image image;
    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>(
                  [&] { image.construct(static_cast<G_Image::Format>(1), file, 4); }),
        "Unknown Image format \"\"");
    EXPECT_EQ(file.remaining(), 2);
    EXPECT_FALSE(image.isConstructed());
    // The temporary buffer was counted and went back.
    EXPECT_EQ(counters.newBlocks(), 1);
    EXPECT_TRUE(counters.balanced());
}

TEST(Loading, AMemoryFileShorterThanTheSizeIsRefused)
{
    CounterCheck counters;
    char data[2] = {1, 2};
    R_MemoryFile file(data, 2);
    G_Image image;
    try {
        image.construct(G_Image::TGA, file, 10);
        FAIL() << "nothing was raised";
    } catch (R_FileException*) {
    }
    EXPECT_FALSE(image.isConstructed());
    EXPECT_TRUE(counters.balanced());
}

TEST(Loading, AMissingFileGivesTheSupportLibrarysError)
{
    G_Image image(1, 1);
    std::string message = raisedMessage<R_FileException>([&] { image.construct("/nonexistent/dir/picture.tga"); });
    EXPECT_NE(message.find("/nonexistent/dir/picture.tga"), std::string::npos) << message;
    EXPECT_FALSE(image.isConstructed());
}

TEST(Loading, AnUnknownEndingNeverTouchesTheFile)
{
    G_Image image;
    // The file does not exist: an unknown-format error proves it was not opened.
    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>([&] { image.construct("/nonexistent.bmp"); }),
        "Unknown Image format \"/nonexistent.bmp\"");
    EXPECT_FALSE(image.isConstructed());
}

TEST(Saving, OnlyTgaIsWritten)
{
    G_Image image(2, 2);
    int size = 99;
    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>([&] { image.saveBuffer(G_Image::JPG, size); }),
        "Unknown Image format \"!=TGA(G_Image::saveBuffer())\"");
    EXPECT_EQ(size, 0);

    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>([&] { image.save("/nonexistent/out.jpg"); }),
        "Unknown Image format \"!=TGA(G_Image::saveBuffer())\"");
    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>([&] { image.save("/nonexistent/out.bmp"); }),
        "Unknown Image format \"/nonexistent/out.bmp\"");
    EXPECT_TRUE(image.isConstructed());
    EXPECT_EQ(image.width(), 2);
}
