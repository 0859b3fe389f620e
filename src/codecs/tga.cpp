#include "G_Image.h"
#include "G_ImageException.h"

void G_Image::loadTGA(char*, int)
{
    G_ImageLoaderException_TGADecode("Not available yet").raise();
}

char* G_Image::saveBufferTGA(int&) const
{
    return nullptr;
}
