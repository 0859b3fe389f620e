// A host that knows the library only through its installed package.
#include <G_Image.h>
#include <G_ImageException.h>

#include <cstdio>

int main()
{
    G_Image image(4, 2);
    image(3, 1).set(200, 100, 50, 255);
    G_Color c = image(3, 1);
    c *= G_Color(128, 128, 128, 255);

    try {
        G_Image::determineImageFormat("picture.xyz");
    } catch (G_ImageException* error) {
        std::printf("host: %s\n", error->getErrorMessage());
    }
    // The counts are read while image is still alive, so they need not match here.
    std::printf("host: %dx%d image, pixel (3,1) red %d, blended red %d, %d blocks out, %d back\n", image.width(),
        image.height(), image(3, 1).m_uRed, c.m_uRed, R_Memory::sm_iNewCount, R_Memory::sm_iDeleteCount);
    // The blend gives 200 * 128 / 255 = 100.39, rounded down to 100; any other red, or a wrong
    // width, exits with 1.
    return image.width() == 4 && c.m_uRed == 100 ? 0 : 1;
}
