// gimage: shows what the library makes of image files and converts them to TGA, PNG or BMP.
//
// Errors from the library arrive as pointers to its error objects; their own message goes
// to standard error and the tool exits with 1. A command line it cannot use gives the usage
// text and exit code 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"

namespace {

char const kUsage[] = "usage: gimage info [--max-pixels N] FILE...\n"
                      "       gimage convert IN OUT.tga|OUT.png|OUT.bmp [--size WxH] [--density D] [--max-pixels N]\n"
                      "       gimage --help\n";

char const kHelp[] = "gimage shows what the gimage library makes of image files and converts them to TGA,\n"
                     "PNG or BMP.\n"
                     "\n"
                     "  gimage info FILE...\n"
                     "      For each file: its format (from the last three letters of its name: tga, scx,\n"
                     "      pcx, jpg, dds, png, bmp or gif), width, height, the alpha flag, and whether the\n"
                     "      image holds pixels or the raw data of a DDS file; for DDS also its FourCC and the\n"
                     "      alpha flag of the image decoded from it (a DDS file that does not decode is a\n"
                     "      failure).\n"
                     "\n"
                     "  gimage convert IN OUT.tga|OUT.png|OUT.bmp [--size WxH] [--density D]\n"
                     "      Loads IN, decodes a DDS file's raw data into pixels, rescales to W x H pixels\n"
                     "      when --size is given, sampling each source pixel D x D times (D > 0, default 1),\n"
                     "      and saves the result in the format of the output's name: an uncompressed\n"
                     "      24-bit TGA file (alpha is dropped); an 8-bit PNG file, RGBA when the image has\n"
                     "      the alpha flag and RGB otherwise; or a BMP file, 24 bits, or 32 with alpha when\n"
                     "      the image has the alpha flag.\n"
                     "\n"
                     "  --max-pixels N\n"
                     "      No image of more than N pixels is loaded, decoded or made by rescaling (the\n"
                     "      library refuses it before allocating, as memory it cannot have). The default\n"
                     "      is 268435456 (256 million pixels, 1 GB of pixels); 0 sets no limit.\n"
                     "\n"
                     "Exit status: 0 on success, 1 when the library refuses a file (its message is shown\n"
                     "on standard error), 2 for a command line gimage cannot use.\n";

// Files from anywhere may claim images of gigabytes in a few bytes of header; the tool
// refuses anything above this many pixels unless told otherwise.
constexpr long long kDefaultPixelLimit = 256LL * 1024 * 1024;

// A refusal the tool itself reports, with the library's wording where there is one.
struct Failure {
    std::string message;
};

[[noreturn]] void usageError(char const* problem)
{
    std::fprintf(stderr, "gimage: %s\n%s", problem, kUsage);
    std::exit(2);
}

char const* formatName(G_Image::Format format)
{
    switch (format) {
    case G_Image::TGA:
        return "TGA";
    case G_Image::SCX:
        return "SCX";
    case G_Image::PCX:
        return "PCX";
    case G_Image::JPG:
        return "JPG";
    case G_Image::DDS:
        return "DDS";
    case G_Image::PNG:
        return "PNG";
    case G_Image::BMP:
        return "BMP";
    case G_Image::GIF:
        return "GIF";
    }
    return "?";
}

// Runs f; a library error becomes a Failure holding the error's own message.
template <typename F> void library(F&& f)
{
    try {
        f();
    } catch (R_Exception* error) {
        throw Failure{error->getErrorMessage()};
    }
}

// The FourCC of raw DDS data as text: four printable characters, else its value.
std::string fourCC(G_Image const& image)
{
    unsigned char const* data = static_cast<unsigned char const*>(image.getDdsFormatData());
    if (image.getDdsFormatSize() < 88)
        return "none";
    unsigned char const* code = data + 84;
    bool printable = true;
    for (int i = 0; i < 4; ++i)
        printable = printable && code[i] >= 0x20 && code[i] < 0x7F;
    if (printable)
        return std::string(reinterpret_cast<char const*>(code), 4);
    unsigned long value = code[0] | (code[1] << 8) | (code[2] << 16) | (static_cast<unsigned long>(code[3]) << 24);
    return std::to_string(value);
}

// What the image holds: pixels, or a DDS file's raw data with its FourCC and the alpha flag
// of the image decoded from it. The decoding's refusal, if any, goes to failure.
std::string contents(G_Image const& image, std::string& failure)
{
    if (!image.isDdsFormat())
        return "pixels";
    std::string text = "raw DDS data, " + std::to_string(image.getDdsFormatSize()) + " bytes, FourCC " + fourCC(image)
        + ", decoded alpha ";
    try {
        G_Image decoded(image, true);
        text += decoded.containsAlphaChannel() ? "yes" : "no";
    } catch (R_Exception* error) {
        text += "unknown";
        failure = error->getErrorMessage();
    }
    return text;
}

int info(std::vector<char const*> const& files)
{
    int status = 0;
    for (char const* file : files) {
        try {
            G_Image::Format format = G_Image::TGA;
            G_Image image;
            library([&] {
                format = G_Image::determineImageFormat(file);
                image.construct(file);
            });
            std::string decodeFailure;
            std::string held = contents(image, decodeFailure);
            std::printf("%s: %s %d x %d, alpha %s, %s\n", file, formatName(format), image.width(), image.height(),
                image.containsAlphaChannel() ? "yes" : "no", held.c_str());
            // The DDS file loaded but its pixels cannot be had: that is a failure too.
            if (!decodeFailure.empty())
                throw Failure{"cannot be decoded: " + decodeFailure};
        } catch (Failure const& failure) {
            std::fflush(stdout);
            std::fprintf(stderr, "gimage: %s: %s\n", file, failure.message.c_str());
            status = 1;
        }
    }
    return status;
}

struct Size {
    unsigned width = 0;
    unsigned height = 0;
};

bool parseUnsigned(char const* text, char const* end, unsigned& value)
{
    if (text == end || end - text > 9)
        return false;
    unsigned result = 0;
    for (char const* p = text; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        result = result * 10u + static_cast<unsigned>(*p - '0');
    }
    value = result;
    return true;
}

Size parseSize(char const* text)
{
    Size size;
    char const* x = std::strchr(text, 'x');
    if (x == nullptr || !parseUnsigned(text, x, size.width) || !parseUnsigned(x + 1, x + std::strlen(x), size.height)
        || size.width == 0 || size.height == 0)
        usageError("--size wants WxH, two whole numbers above 0, such as 64x32");
    return size;
}

// The value of --max-pixels: a whole number of pixels, 0 for no limit.
int parsePixelLimit(char const* text)
{
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 0 || text[0] == '-')
        usageError("--max-pixels wants a whole number of pixels (0 for no limit), such as 16000000");
    if (value == 0 || value > 0x7FFFFFFFLL)
        return 0x7FFFFFFF;
    return static_cast<int>(value);
}

float parseDensity(char const* text)
{
    char* end = nullptr;
    errno = 0;
    float density = std::strtof(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(density > 0.0f))
        usageError("--density wants a number above 0, such as 2");
    return density;
}

// Turns the raw data of a DDS file into pixels with the library's decompressing copy.
void decompress(G_Image& image)
{
    library([&] {
        G_Image decoded(image, true);
        image = decoded;
    });
}

// Resamples the image to the given size with the library's scaled construction.
void rescale(G_Image& image, Size size, float density)
{
    library([&] {
        G_Image scaled(image, size.width, size.height, density);
        image = scaled;
    });
}

int convert(int argc, char** argv)
{
    std::vector<char const*> files;
    bool haveSize = false;
    Size size;
    bool haveDensity = false;
    float density = 1.0f;
    for (int i = 2; i < argc; ++i) {
        char const* argument = argv[i];
        if (std::strcmp(argument, "--size") == 0 || std::strcmp(argument, "--density") == 0) {
            if (i + 1 >= argc)
                usageError("an option wants a value");
            if (argument[2] == 's') {
                size = parseSize(argv[++i]);
                haveSize = true;
            } else {
                density = parseDensity(argv[++i]);
                haveDensity = true;
            }
        } else if (argument[0] == '-' && argument[1] != '\0') {
            usageError("unknown option");
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2)
        usageError("convert wants one input and one output file");
    if (haveDensity && !haveSize)
        usageError("--density goes with --size");

    char const* input = files[0];
    char const* output = files[1];
    // The file the failure concerns, for the message.
    char const* current = input;
    try {
        G_Image image;
        library([&] { image.construct(input); });
        if (image.isDdsFormat())
            decompress(image);
        if (haveSize)
            rescale(image, size, density);
        current = output;
        library([&] { image.save(output); });
    } catch (Failure const& failure) {
        std::fprintf(stderr, "gimage: %s: %s\n", current, failure.message.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// Takes --max-pixels N out of the arguments, wherever it stands after the command, and sets
// the library's limit from it or from the default.
void applyPixelLimit(int& argc, char** argv)
{
    long long limit = kDefaultPixelLimit;
    int kept = 2;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-pixels") == 0) {
            if (i + 1 >= argc)
                usageError("an option wants a value");
            limit = parsePixelLimit(argv[++i]);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    G_Image::setPixelLimit(static_cast<int>(limit));
}

int main(int argc, char** argv)
{
    if (argc < 2)
        usageError("no command");
    applyPixelLimit(argc, argv);
    char const* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (std::strcmp(command, "info") == 0) {
        if (argc < 3)
            usageError("info wants at least one file");
        return info(std::vector<char const*>(argv + 2, argv + argc));
    }
    if (std::strcmp(command, "convert") == 0)
        return convert(argc, argv);
    usageError("unknown command");
}
