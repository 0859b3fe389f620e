#include "G_Image.h"
#include "G_ImageException.h"

void G_Image::loadJPG(char*, int)
{
    G_ImageLoaderException_JPGDecode("Not available yet").raise();
}
