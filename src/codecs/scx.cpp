#include "G_Image.h"
#include "G_ImageException.h"

void G_Image::loadSCX(char*, int)
{
    G_ImageLoaderException_SCXDecode().raise();
}
