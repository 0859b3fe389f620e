/*
 * Exercises the file, memory-file, raw-memory and text-formatting helpers, failures included. The
 * file helpers report trouble by throwing a pointer to an error object, so the failing calls run
 * inside a wrapper that turns the error into text, which is then searched for the expected words.
 * Scratch files go to the test framework's temporary directory and are removed by the test that
 * wrote them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "R_Exception.h"
#include "R_File.h"
#include "R_Memory.h"
#include "R_MemoryFile.h"
#include "R_STR.h"

namespace {

// The handler takes a pointer because that is what is thrown. Returning a std::string copies the
// message out of the error object. When f returns normally the test is marked failed but keeps
// running.
template <typename F> std::string fileError(F&& f)
{
    try {
        f();
    } catch (R_FileException* error) {
        return error->getErrorMessage();
    }
    ADD_FAILURE() << "no R_FileException was raised";
    return "";
}

std::string temporaryPath(char const* name)
{
    return testing::TempDir() + name;
}

} // namespace

TEST(SupportFile, SaveSizeLoadRoundTrip)
{
    std::string path = temporaryPath("gimage_support_roundtrip.bin");
    char const data[] = "hello, file";
    // 11 counts the letters without the terminating zero, so the loaded buffer is compared with
    // memcmp and not as a string.
    EXPECT_EQ(File->save(path.c_str(), data, 11), 1);
    EXPECT_EQ(File->size(path.c_str()), 11u);
    char* loaded = File->load(path.c_str(), 11);
    EXPECT_EQ(std::memcmp(loaded, data, 11), 0);
    File->free(loaded);

    // An empty file loads as a real, empty buffer.
    File->save(path.c_str(), nullptr, 0);
    EXPECT_EQ(File->size(path.c_str()), 0u);
    char* empty = File->load(path.c_str(), 0);
    EXPECT_NE(empty, nullptr);
    File->free(empty);
    std::remove(path.c_str());
}

TEST(SupportFile, FailuresNameTheFileAndTheReason)
{
    std::string missing = "/nonexistent/gimage/missing.tga";
    std::string message = fileError([&] { File->size(missing.c_str()); });
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_NE(message.find("No such file"), std::string::npos) << message;

    message = fileError([&] { File->load(missing.c_str(), 4); });
    EXPECT_NE(message.find(missing), std::string::npos) << message;

    message = fileError([&] { File->save(missing.c_str(), "x", 1); });
    EXPECT_NE(message.find(missing), std::string::npos) << message;

    std::string path = temporaryPath("gimage_support_short.bin");
    File->save(path.c_str(), "abc", 3);
    // Asking for 10 bytes of a 3-byte file must raise an error, not hand back a partly filled
    // buffer.
    message = fileError([&] { File->load(path.c_str(), 10); });
    EXPECT_NE(message.find("shorter"), std::string::npos) << message;
    std::remove(path.c_str());
}

TEST(SupportMemoryFile, ReadsInOrderAndRefusesToReadPastTheEnd)
{
    unsigned char const data[5] = {1, 2, 3, 4, 5};
    R_MemoryFile file(data, 5);
    unsigned char out[5] = {0, 0, 0, 0, 0};
    file.read(out, 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(file.remaining(), 3);

    unsigned char untouched[4] = {9, 9, 9, 9};
    // Only 3 of the 5 bytes are left, so reading 4 must fail as a whole: the target keeps its 9s
    // and the position does not move.
    std::string message = fileError([&] { file.read(untouched, 4); });
    EXPECT_NE(message.find("memory file"), std::string::npos) << message;
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(file.remaining(), 3);
    // The returned message is ignored; fileError itself fails the test if a negative count is
    // accepted.
    fileError([&] { file.read(untouched, -1); });

    file.read(out, 3);
    EXPECT_EQ(out[2], 5);
    // At the very end a read of 0 bytes is still allowed.
    file.read(out, 0);
    EXPECT_EQ(file.remaining(), 0);
}

TEST(SupportMemory, CopyAndSet)
{
    char a[4] = {1, 2, 3, 4};
    char b[4] = {0, 0, 0, 0};
    R_Memory::copy(b, a, 4);
    EXPECT_EQ(std::memcmp(a, b, 4), 0);
    R_Memory::set(b, 0, 3);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 4);
    // Null pointers must be accepted as long as the count is 0.
    R_Memory::copy(nullptr, nullptr, 0);
    R_Memory::set(nullptr, 0, 0);
}

TEST(SupportStr, FormatsAndKeepsSeveralTextsAlive)
{
    char const* first = R_STR("colorMapOrigin in %d", 5);
    char const* second = R_STR("colormapEntrySize %d", 16);
    EXPECT_STREQ(first, "colorMapOrigin in 5");
    // Both texts are compared after the second call, so a single buffer reused by each call would
    // fail here.
    EXPECT_STREQ(second, "colormapEntrySize 16");
    std::string longText(3000, 'x');
    // 3000 characters are cut to 1023 and not refused.
    EXPECT_EQ(std::strlen(R_STR("%s", longText.c_str())), 1023u);
}
