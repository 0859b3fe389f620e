#include "G_Image.h"
#include "G_ImageException.h"

void G_Image::loadPCX(char*, int)
{
    G_ImageLoaderException_PCXDecode("Not available yet").raise();
}
