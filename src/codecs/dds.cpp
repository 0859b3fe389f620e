#include "G_Image.h"
#include "G_ImageException.h"

void G_Image::loadDDS(char*, int)
{
    G_ImageLoaderException_DDSDecode("Not available yet").raise();
}

void G_Image::loadDDS(R_MemoryFile&, int)
{
    G_ImageLoaderException_DDSDecode("Not available yet").raise();
}
