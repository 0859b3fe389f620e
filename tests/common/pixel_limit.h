// Holds the process-wide pixel limit at a value for a test's scope.
#pragma once

#include "G_Image.h"

struct PixelLimit {
    int previous = G_Image::getPixelLimit();
    explicit PixelLimit(int limit) { G_Image::setPixelLimit(limit); }
    ~PixelLimit() { G_Image::setPixelLimit(previous); }
    PixelLimit(PixelLimit const&) = delete;
    PixelLimit& operator=(PixelLimit const&) = delete;
    void set(int limit) { G_Image::setPixelLimit(limit); }
};
