#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The first length bytes of a file in a block of exactly that length, so that the sanitizer
// build catches any read past its end.
inline std::unique_ptr<char[]> exactCopy(std::vector<unsigned char> const& file, std::size_t length)
{
    std::unique_ptr<char[]> copy(new char[length == 0 ? 1 : length]);
    for (std::size_t i = 0; i < length; ++i)
        copy[i] = static_cast<char>(file[i]);
    return copy;
}
