// Sweeps of a reader over damaged copies of a valid file: every prefix of it, and every byte
// of it inverted in turn. Each copy is loaded from a block of exactly its length, so that the
// sanitizer build catches a read past its end, and every block must go back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/counters.h"
#include "common/exact_copy.h"

// Loads every prefix of file, from none of its bytes to all of them. A prefix either loads,
// and loaded(length, image) judges the image, or is refused with the reader's own error,
// which must leave the image unconstructed, and refused(length, message) judges the text.
template <typename DecodeError, typename Loaded, typename Refused>
void sweepPrefixes(G_Image::Format format, std::vector<unsigned char> const& file, Loaded loaded, Refused refused)
{
    CounterCheck counters;
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE("the first " + std::to_string(length) + " bytes");
        auto copy = exactCopy(file, length);
        G_Image image;
        try {
            image.construct(format, copy.get(), static_cast<int>(length));
        } catch (DecodeError* error) {
            EXPECT_FALSE(image.isConstructed());
            refused(length, std::string(error->getErrorMessage()));
            continue;
        }
        loaded(length, image);
    }
    EXPECT_TRUE(counters.balanced());
}

// The same, for readers whose refusals of a prefix may give any of their texts.
template <typename DecodeError, typename Loaded>
void sweepPrefixes(G_Image::Format format, std::vector<unsigned char> const& file, Loaded loaded)
{
    sweepPrefixes<DecodeError>(format, file, loaded, [](std::size_t, std::string const&) {});
}

// Loads file with each of its bytes inverted in turn. Each copy loads to an image of some
// width and height or is refused, with the reader's own error or, where a changed size asks
// for more than can be had, as an allocation; a refusal leaves the image unconstructed.
// Callers that flip the size fields of small files set a pixel limit first, so that an
// image that loads stays cheap.
template <typename DecodeError>
void expectEveryFlippedByteLoadsOrIsRefused(G_Image::Format format, std::vector<unsigned char> const& file)
{
    CounterCheck counters;
    for (std::size_t at = 0; at < file.size(); ++at) {
        SCOPED_TRACE("byte " + std::to_string(at) + " inverted");
        std::vector<unsigned char> changed = file;
        changed[at] = static_cast<unsigned char>(~changed[at]);
        auto copy = exactCopy(changed, changed.size());
        G_Image image;
        try {
            image.construct(format, copy.get(), static_cast<int>(changed.size()));
            EXPECT_GT(image.width(), 0);
            EXPECT_GT(image.height(), 0);
        } catch (DecodeError*) {
            EXPECT_FALSE(image.isConstructed());
        } catch (R_MemoryException_Allocation*) {
            EXPECT_FALSE(image.isConstructed());
        }
    }
    EXPECT_TRUE(counters.balanced());
}
