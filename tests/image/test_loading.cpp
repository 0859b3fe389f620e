/*
 * Checks how an image is loaded and saved: the format is chosen from the end of a file name, bytes
 * are read from a buffer, a memory file or a named file, and an encoded buffer is written out.
 * Most failure cases compare the exact error message, since the wording shows which step refused
 * the input. Many tests also count memory blocks, so a temporary buffer left behind on a success
 * or error path is noticed. The by-name loading tests go further and swap the global File for a
 * recorder, which pairs each loaded buffer with its release.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_File.h"
#include "common/counters.h"

// The match ignores case and needs no dot: "xtga" and even the bare "tga" count as TGA, because
// only the final three characters are compared.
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
        {"icon.bmp", G_Image::BMP},
        {"ICON.BMP", G_Image::BMP},
        {"a.Gif", G_Image::GIF},
        {"brick.png", G_Image::PNG},
        {"BRICK.PnG", G_Image::PNG},
        {"xpng", G_Image::PNG},
    };
    for (Case const& k : cases)
        EXPECT_EQ(G_Image::determineImageFormat(k.name), k.format) << k.name;
}

TEST(FormatSelection, UnknownEndingsAreRefusedWithTheWholeName)
{
    // Each name misses for its own reason: "photo.jpeg" ends in "peg", "photo.bmpx" in "mpx", and
    // "ga", "a" and "" have fewer than three characters. The byte 0xC1 is 'A' (0x41) with the top
    // bit set, so case folding must not turn it into a letter.
    for (char const* name : {"photo.jpeg", "photo.jpg.bak", "photo", "photo.xyz", "photo.bmpx", "ga", "a", "", "tg\xc1",
             "a.png.bak", "a.apng.x"}) {
        std::string message
            = raisedMessage<G_ImageException_UnknownImageFormat>([&] { G_Image::determineImageFormat(name); });
        EXPECT_EQ(message, std::string("Unknown Image format \"") + name + "\"");
    }
}

// A buffer carries no file name, so the quoted detail in the message is empty.
TEST(Loading, AFormatWithoutAReaderIsRefusedWithAnEmptyDetail)
{
    CounterCheck counters;
    char data[4] = {1, 2, 3, 4};
    for (int value : {1, 9, -1, 1000}) {
        // The image starts with pixels, so the check below shows that a refused load also drops
        // what the image held before.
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
    // Four of the six bytes are consumed although the format is then refused, so a caller can't
    // expect the file position to be unchanged after this error.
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
        // Errors are raised as pointers, so the handler must catch a pointer; FAIL leaves the test
        // at once if nothing is raised.
        FAIL() << "nothing was raised";
    } catch (R_FileException*) {
    }
    EXPECT_FALSE(image.isConstructed());
    // The image is still alive here, so the balance can't be owed to its destructor.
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
    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>([&] { image.construct("/nonexistent.xyz"); }),
        "Unknown Image format \"/nonexistent.xyz\"");
    EXPECT_FALSE(image.isConstructed());
}

TEST(Saving, OnlyTgaPngAndBmpAreWritten)
{
    G_Image image(2, 2);
    // GIF, SCX, PCX, JPEG and DDS are read only, and 1 is no format.
    for (int value : {1, 2, 3, 4, 5, 8, 9, -1}) {
        // The starting value 99 makes the later check for 0 meaningful: saveBuffer must reset the
        // size even when it refuses the format.
        int size = 99;
        EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>(
                      [&] { image.saveBuffer(static_cast<G_Image::Format>(value), size); }),
            "Unknown Image format \"!=TGA(G_Image::saveBuffer())\"")
            << value;
        EXPECT_EQ(size, 0);
    }
    for (G_Image::Format format : {G_Image::TGA, G_Image::PNG, G_Image::BMP}) {
        CounterCheck counters;
        int size = 0;
        char* buffer = image.saveBuffer(format, size);
        EXPECT_NE(buffer, nullptr);
        EXPECT_GT(size, 0);
        // The encoded buffer belongs to the caller, and the counters balance only once it is
        // released this way.
        G_Image::releaseMemory(buffer);
        EXPECT_TRUE(counters.balanced());
    }

    // The directory doesn't exist, so getting a format error instead of a file error shows that
    // nothing was opened first. The message tells the two refusals apart: ".jpg" is a known format
    // that saveBuffer won't write, while ".xyz" already fails on the name.
    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>([&] { image.save("/nonexistent/out.jpg"); }),
        "Unknown Image format \"!=TGA(G_Image::saveBuffer())\"");
    EXPECT_EQ(raisedMessage<G_ImageException_UnknownImageFormat>([&] { image.save("/nonexistent/out.xyz"); }),
        "Unknown Image format \"/nonexistent/out.xyz\"");
    EXPECT_TRUE(image.isConstructed());
    EXPECT_EQ(image.width(), 2);
}

namespace {

// The support library's file calls, recorded, with the real files underneath.
struct RecordingFile : R_File {
    std::vector<char*> loaded;
    std::vector<char*> freed;
    char* load(char const* fileName, unsigned int length) override
    {
        // If the real load raises, the next line is not reached, so a failed load leaves no entry
        // in the list.
        char* buffer = R_File::load(fileName, length);
        loaded.push_back(buffer);
        return buffer;
    }
    void free(char* buffer) override
    {
        // Recorded before the release, while the pointer value is still valid to copy.
        freed.push_back(buffer);
        R_File::free(buffer);
    }
};

// Puts a recording file in place of the library's File for the life of the object.
struct FileSwap {
    // This initializer runs before the constructor body, so it captures the old File before the
    // replacement is stored. The replacement must outlive this object, so declare it first.
    R_File* saved = File;
    explicit FileSwap(R_File* replacement) { File = replacement; }
    ~FileSwap() { File = saved; }
};

std::string tempPath(char const* name)
{
    return ::testing::TempDir() + "gimage_loading_" + name;
}

void writeFile(std::string const& path, std::vector<unsigned char> const& bytes)
{
    // Binary mode keeps the bytes exact on platforms that translate line ends in text files.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns -1 if the file can't be opened, which keeps a missing file distinct from an empty one of
// length 0.
long fileLength(std::string const& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::fclose(f);
    return length;
}

// A 1 x 1 type-2 24-bit top-down TGA file: header, then blue 1, green 2, red 3.
std::vector<unsigned char> const kOnePixelTga
    = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20, /* pixel */ 1, 2, 3};
// The same header with type 12, which is no TGA image type and which the reader refuses.
std::vector<unsigned char> const kRefusedTga
    = {0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20, /* pixel */ 1, 2, 3};

} // namespace

TEST(Saving, ATgaOfTwoByTwoIsThirtyBytes)
{
    G_Image image(2, 2);
    std::string path = tempPath("save.TGA");
    CounterCheck counters;
    EXPECT_EQ(image.save(path.c_str()), 1);
    // An 18-byte header plus 2 x 2 pixels of 3 bytes: 18 + 12 = 30.
    EXPECT_EQ(fileLength(path), 30);
    // The encoded buffer was counted and went back.
    EXPECT_EQ(counters.newBlocks(), 1);
    EXPECT_EQ(counters.deletedBlocks(), 1);

    // Loading allocates too, so it has to come after the block counts of the save are checked.
    G_Image loaded(path.c_str());
    EXPECT_EQ(loaded.width(), 2);
    EXPECT_EQ(loaded.height(), 2);
    std::remove(path.c_str());
}

// With no pixels nothing is encoded and no block is allocated, yet the save still reports 1 and
// creates the file.
TEST(Saving, AnImageWithoutPixelsWritesAnEmptyFile)
{
    G_Image image;
    std::string path = tempPath("empty.tga");
    CounterCheck counters;
    EXPECT_EQ(image.save(path.c_str()), 1);
    EXPECT_EQ(fileLength(path), 0);
    EXPECT_EQ(counters.newBlocks(), 0);
    std::remove(path.c_str());
}

TEST(Saving, AFailedWriteGivesTheBufferBack)
{
    G_Image image(2, 2);
    CounterCheck counters;
    std::string message = raisedMessage<R_FileException>([&] { image.save("/nonexistent/dir/out.tga"); });
    EXPECT_NE(message.find("/nonexistent/dir/out.tga"), std::string::npos) << message;
    // The one block shows that encoding happens before the file is opened; the balance then shows
    // that the buffer is released while the error passes through.
    EXPECT_EQ(counters.newBlocks(), 1);
    EXPECT_TRUE(counters.balanced());
}

TEST(Loading, AMemoryFileCountsItsTemporaryBuffer)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> bytes;
        bool loads;
    } const cases[] = {{"a valid file", kOnePixelTga, true}, {"a refused file", kRefusedTga, false}};
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        R_MemoryFile file(k.bytes.data(), static_cast<int>(k.bytes.size()));
        CounterCheck counters;
        G_Image image;
        int size = static_cast<int>(k.bytes.size());
        if (k.loads) {
            image.construct(G_Image::TGA, file, size);
            // TGA stores a pixel as blue, green, red, so the bytes 1, 2, 3 give red 3.
            EXPECT_EQ(image(0, 0).m_uRed, 3);
            // The temporary went back; the pixel array is held.
            EXPECT_EQ(counters.newBlocks(), 2);
            EXPECT_EQ(counters.deletedBlocks(), 1);
        } else {
            EXPECT_EQ(
                raisedMessage<G_ImageLoaderException_TGADecode>([&] { image.construct(G_Image::TGA, file, size); }),
                "Failed to decode TGA image: \"Unsupported format\"");
            EXPECT_FALSE(image.isConstructed());
            // Only the temporary was allocated: the type is refused before a pixel array is asked
            // for.
            EXPECT_EQ(counters.newBlocks(), 1);
            EXPECT_EQ(counters.deletedBlocks(), 1);
        }
        EXPECT_EQ(file.remaining(), 0);
        // A loaded image still holds its pixel array, so it must be destroyed before the balance
        // is checked. For the refused file the same call has nothing to release and must leave the
        // counts even.
        image.destruct();
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(Loading, ByNameTheFileBufferGoesBackOnEveryWayOut)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> bytes;
        bool loads;
    } const cases[] = {{"ok.tga", kOnePixelTga, true}, {"refused.tga", kRefusedTga, false}};
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = tempPath(k.name);
        writeFile(path, k.bytes);
        RecordingFile recording;
        FileSwap swap(&recording);
        CounterCheck counters;
        // Made after the counters, so the old 4 x 4 array is counted as well and must be released
        // when the load replaces it or fails.
        G_Image image(4, 4);
        if (k.loads) {
            image.construct(path.c_str());
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.width(), 1);
            EXPECT_EQ(image(0, 0).m_uBlue, 1);
        } else {
            EXPECT_EQ(raisedMessage<G_ImageLoaderException_TGADecode>([&] { image.construct(path.c_str()); }),
                "Failed to decode TGA image: \"Unsupported format\"");
            EXPECT_FALSE(image.isConstructed());
            EXPECT_EQ(image.getImageData(), nullptr);
        }
        ASSERT_EQ(recording.loaded.size(), 1u);
        // Equal lists mean that the very pointer that was loaded is freed, exactly once, whether
        // or not decoding succeeded.
        EXPECT_EQ(recording.freed, recording.loaded);
        image.destruct();
        EXPECT_TRUE(counters.balanced());
        std::remove(path.c_str());
    }
}

TEST(Loading, ByNameAMissingFileFreesNothing)
{
    RecordingFile recording;
    FileSwap swap(&recording);
    G_Image image;
    // The load raises before it yields a buffer, so there must be no call to free either; the
    // message itself is tested elsewhere.
    raisedMessage<R_FileException>([&] { image.construct("/nonexistent/dir/picture.tga"); });
    EXPECT_TRUE(recording.loaded.empty());
    EXPECT_TRUE(recording.freed.empty());
}

TEST(Loading, TheReaderIsToldTheBufferLength)
{
    // The whole one-pixel file is in memory, but the caller gives only its header.
    std::vector<unsigned char> bytes = kOnePixelTga;
    CounterCheck counters;
    G_Image image;
    // A reader that ignored the length of 18 would find the three pixel bytes right behind the
    // header and load the image without complaint, so only the "Truncated file" error proves that
    // the limit is respected.
    EXPECT_EQ(raisedMessage<G_ImageLoaderException_TGADecode>(
                  [&] { image.construct(G_Image::TGA, reinterpret_cast<char*>(bytes.data()), 18); }),
        "Failed to decode TGA image: \"Truncated file\"");
    EXPECT_FALSE(image.isConstructed());
    EXPECT_TRUE(counters.balanced());
}
