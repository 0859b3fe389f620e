// Checks of the process-wide pixel limit for the readers, which all test it from the header.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "common/counters.h"
#include "common/pixel_limit.h"

// Loads a file of width x height pixels with the limit one pixel below its size, which must
// be refused as an allocation that cannot be had before any block is asked for, and then
// with the limit at its size, where it loads. The reader gets a block of exactly the file's
// length, so that the sanitizer build catches a read past its end.
template <typename Byte>
void expectLimitRefusesThenAdmits(G_Image::Format format, std::vector<Byte> const& bytes, int width, int height)
{
    static_assert(sizeof(Byte) == 1, "the bytes of a file");
    std::unique_ptr<char[]> copy(new char[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    int const size = static_cast<int>(bytes.size());
    CounterCheck counters;
    PixelLimit limit(width * height - 1);
    {
        G_Image image;
        EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([&] { image.construct(format, copy.get(), size); }),
            "Out of system memory resources");
        EXPECT_FALSE(image.isConstructed());
        EXPECT_EQ(counters.newBlocks(), 0);
    }
    limit.set(width * height);
    {
        G_Image image;
        try {
            image.construct(format, copy.get(), size);
        } catch (R_Exception* error) {
            ADD_FAILURE() << "refused at the limit: " << error->getErrorMessage();
        }
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(image.height(), height);
    }
    EXPECT_TRUE(counters.balanced());
}
