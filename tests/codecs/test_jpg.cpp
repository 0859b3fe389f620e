// The JPEG reader. The samples are made by samples/recipes/jpg.sh, which also writes the
// reference decodes in tests/data/jpg/ (libjpeg's own djpeg -dct float); run
// samples/make-samples.sh to make both again. The references are files, not a djpeg run,
// because the tests also run where djpeg is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "PL_Windows.h"
#include "codecs/jpg.h"
#include "common/counters.h"
#include "common/pixel_hash.h"
#include "common/pixel_limit_checks.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

using Bytes = std::vector<char>;

std::string sourceDir()
{
    char const* dir = std::getenv("GIMAGE_SOURCE_DIR");
    return dir != nullptr && *dir != '\0' ? dir : GIMAGE_SOURCE_DIR;
}

// The bytes of a file of the tree; empty when there is no such file.
Bytes readFile(std::string const& relative)
{
    std::ifstream in(sourceDir() + "/" + relative, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes sample(std::string const& name)
{
    Bytes bytes = readFile("samples/" + name);
    EXPECT_FALSE(bytes.empty()) << "samples/" << name << " is missing; run samples/make-samples.sh";
    return bytes;
}

// A binary PPM (P6) or PGM (P5) as djpeg writes it: maxval 255, one whitespace before the
// samples.
struct Netpbm {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> samples;
};

bool parseNetpbm(Bytes const& file, Netpbm& image)
{
    std::string text(file.begin(), file.end());
    char magic[3] = {};
    int maxval = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%2s %d %d %d%n", magic, &image.width, &image.height, &maxval, &consumed) != 4)
        return false;
    image.channels = std::strcmp(magic, "P6") == 0 ? 3 : std::strcmp(magic, "P5") == 0 ? 1 : 0;
    std::size_t begin = static_cast<std::size_t>(consumed) + 1;
    std::size_t count = static_cast<std::size_t>(image.width) * image.height * image.channels;
    if (image.channels == 0 || maxval != 255 || file.size() != begin + count)
        return false;
    image.samples.assign(file.begin() + static_cast<std::ptrdiff_t>(begin), file.end());
    return true;
}

// The reference of a sample: djpeg's decode. Every build links libjpeg-turbo with its SIMD
// code, whose float inverse DCT is the one djpeg runs here.
Netpbm reference(std::string const& base, char const* extension)
{
    Netpbm image;
    Bytes file = readFile("tests/data/jpg/" + base + "." + extension);
    EXPECT_TRUE(!file.empty() && parseNetpbm(file, image)) << "no reference for " << base << " in tests/data/jpg";
    return image;
}

// Where the decode's red, green and blue first differ from the reference, or "" when they
// are the same.
std::string firstDifference(G_Image const& image, Netpbm const& reference)
{
    if (image.width() != reference.width || image.height() != reference.height)
        return "size " + std::to_string(image.width()) + "x" + std::to_string(image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            G_Color const& p = image(x, y);
            std::size_t at = (static_cast<std::size_t>(y) * reference.width + x) * reference.channels;
            unsigned char const* s = &reference.samples[at];
            bool same = reference.channels == 3 ? (p.m_uRed == s[0] && p.m_uGreen == s[1] && p.m_uBlue == s[2])
                                                : (p.m_uRed == s[0] && p.m_uGreen == s[0] && p.m_uBlue == s[0]);
            if (!same)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return "";
}

// libjpeg's own decode of the bytes, with the float inverse DCT that the references are
// made with.
Netpbm libjpegDecode(Bytes const& jpeg)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<unsigned char const*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&info);
    Netpbm image;
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.channels = info.output_components;
    std::size_t const stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    image.samples.resize(stride * static_cast<std::size_t>(image.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {&image.samples[info.output_scanline * stride]};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

bool samePixels(G_Image const& a, G_Image const& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.getImageData() != nullptr
        && b.getImageData() != nullptr
        && std::memcmp(a.getImageData(), b.getImageData(), static_cast<std::size_t>(a.width()) * a.height() * 4) == 0;
}

int countAlpha(G_Image const& image, unsigned char alpha)
{
    int n = 0;
    for (int i = 0; i < image.width() * image.height(); ++i)
        n += image[i].m_uAlpha == alpha ? 1 : 0;
    return n;
}

// Selects the reader's sample-by-sample conversion for its lifetime.
struct LiteralConversion {
    explicit LiteralConversion(bool literal) { gi::setJpegLiteralConversion(literal); }
    ~LiteralConversion() { gi::setJpegLiteralConversion(false); }
};

// What the message box showed during its lifetime. The platform offers the capture only
// where it stands in for the window system; with the real MessageBoxA (Windows) the boxes
// cannot be watched and available() is false.
struct MessageBoxes {
    struct Box {
        bool owner;
        std::string text;
        std::string caption;
        UINT type;
    };
    static std::vector<Box>& shown()
    {
        static std::vector<Box> boxes;
        return boxes;
    }
#if defined(_WIN32)
    static bool available()
    {
        return false;
    }
#else
    PL_MessageBoxCapture previous;
    MessageBoxes()
    {
        shown().clear();
        previous = PL_SetMessageBoxCapture(&record);
    }
    ~MessageBoxes()
    {
        PL_SetMessageBoxCapture(previous);
    }
    static bool available()
    {
        return true;
    }
    static void record(HWND owner, char const* text, char const* caption, UINT type)
    {
        shown().push_back({owner != nullptr, text, caption, type});
    }
#endif
    std::size_t count() const
    {
        return shown().size();
    }
};

// The source's refills during its lifetime.
struct Fills {
    struct Fill {
        int bytes;
        bool insertedEnd;
        bool operator==(Fill const& o) const { return bytes == o.bytes && insertedEnd == o.insertedEnd; }
    };
    static std::vector<Fill>& seen()
    {
        static std::vector<Fill> fills;
        return fills;
    }
    Fills()
    {
        seen().clear();
        seen().reserve(64);
        gi::setJpegFillObserver(&record);
    }
    ~Fills() { gi::setJpegFillObserver(nullptr); }
    static void record(int bytes, bool insertedEnd) { seen().push_back({bytes, insertedEnd}); }
};

std::ostream& operator<<(std::ostream& out, Fills::Fill const& fill)
{
    return out << fill.bytes << (fill.insertedEnd ? " (inserted end)" : "");
}

// The sample with a comment segment after its start-of-image marker, grown to exactly
// `size` bytes; the image data is unchanged.
Bytes paddedTo(Bytes const& jpeg, std::size_t size)
{
    std::size_t length = size - jpeg.size() - 2; // the segment's length field counts itself
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(0xFE)); // COM
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xFF));
    out.insert(out.end(), length - 2, 'x');
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The offset of the first start-of-frame marker's segment (after the marker), walking the
// segments from the start-of-image marker.
std::size_t frameSegment(Bytes const& jpeg)
{
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
        std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return at + 2;
        at += 2 + length;
    }
    ADD_FAILURE() << "no frame marker";
    return 0;
}

std::string loadError(Bytes data, int size)
{
    G_Image image;
    std::string message = raisedMessage<G_ImageLoaderException_JPGDecode>(
        [&] { image.construct(G_Image::JPG, data.empty() ? nullptr : data.data(), size); });
    EXPECT_FALSE(image.isConstructed());
    return message;
}

// Loads data that must be refused as an allocation that cannot be had.
void expectRefusedForMemory(Bytes data)
{
    G_Image image;
    EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>(
                  [&] { image.construct(G_Image::JPG, data.data(), static_cast<int>(data.size())); }),
        "Out of system memory resources");
    EXPECT_FALSE(image.isConstructed());
}

struct Sample {
    char const* file;
    char const* reference;
    char const* extension;
    int width;
    int height;
    unsigned char alpha;
};

Sample const kSamples[] = {
    {"jpeg-colour-420.jpg", "jpeg-colour-420", "ppm", 99, 75, 0},
    {"jpeg-progressive.jpg", "jpeg-progressive", "ppm", 96, 72, 0},
    {"jpeg-grey.jpg", "jpeg-grey", "pgm", 100, 75, 255},
    // YCCK with Adobe's marker, as ImageMagick writes CMYK.
    {"jpeg-cmyk.jpg", "jpeg-cmyk", "ppm", 70, 46, 0},
};

// A JPEG made with libjpeg's compressor, for the layouts no tool at hand writes.
struct Made {
    int width = 16;
    int height = 8;
    int components = 3;
    J_COLOR_SPACE input = JCS_RGB; // what the samples are
    J_COLOR_SPACE stored = JCS_YCbCr; // what the file holds
    int h[4] = {1, 1, 1, 1}; // sampling factors by component
    int v[4] = {1, 1, 1, 1};
    bool progressive = false;
    bool scanPerComponent = false; // sequential, one scan per component
    bool adobeMarker = true; // libjpeg writes it for CMYK and YCCK unless told not to
    int quality = 90;
};

// Compresses samples (rows of width x components bytes) as the layout says.
Bytes makeJpeg(Made const& m, std::vector<unsigned char> const& samples)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(m.width);
    info.image_height = static_cast<JDIMENSION>(m.height);
    info.input_components = m.components;
    info.in_color_space = m.input;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, m.stored);
    jpeg_set_quality(&info, m.quality, TRUE);
    for (int c = 0; c < m.components; ++c) {
        info.comp_info[c].h_samp_factor = m.h[c];
        info.comp_info[c].v_samp_factor = m.v[c];
    }
    info.write_Adobe_marker = m.adobeMarker ? TRUE : FALSE;
    jpeg_scan_info scans[4];
    if (m.progressive) {
        jpeg_simple_progression(&info);
    } else if (m.scanPerComponent) {
        for (int c = 0; c < m.components; ++c)
            scans[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
        info.scan_info = scans;
        info.num_scans = m.components;
    }
    jpeg_start_compress(&info, TRUE);
    std::size_t const rowBytes = static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&samples[info.next_scanline * rowBytes]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

// Samples that vary smoothly in both directions, differently in each component.
std::vector<unsigned char> gradient(int width, int height, int components)
{
    std::vector<unsigned char> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c)
                samples.push_back(static_cast<unsigned char>((x * (c + 1) + y * (3 - c) + 40 * c) & 0xFF));
        }
    }
    return samples;
}

} // namespace

TEST(JpegReader, PixelsAreLibjpegsFloatDecodeOnBothRoutes)
{
    for (Sample const& s : kSamples) {
        SCOPED_TRACE(s.file);
        CounterCheck counters;
        MessageBoxes boxes;
        Bytes data = sample(s.file);
        Netpbm ref = reference(s.reference, s.extension);

        G_Image direct(G_Image::JPG, data.data(), static_cast<int>(data.size()));
        G_Image literal;
        {
            LiteralConversion only(true);
            literal.construct(G_Image::JPG, data.data(), static_cast<int>(data.size()));
        }
        EXPECT_EQ(direct.width(), s.width);
        EXPECT_EQ(direct.height(), s.height);
        EXPECT_FALSE(direct.containsAlphaChannel());
        // Colour pixels get alpha 0, grayscale ones keep the 255 of a new pixel.
        EXPECT_EQ(countAlpha(direct, s.alpha), s.width * s.height);
        EXPECT_TRUE(samePixels(direct, literal)) << "the direct route differs from the literal conversion";

        EXPECT_EQ(firstDifference(direct, ref), "") << "differs from the reference";
        EXPECT_EQ(boxes.count(), 0u);

        direct.destruct();
        literal.destruct();
        EXPECT_EQ(counters.newBlocks(), 2);
        EXPECT_TRUE(counters.balanced());
    }
}

// CMYK files of flat 8 x 8 blocks at quality 100 decode to their samples exactly, so each
// block's colour is known: with Adobe's marker the samples are inverted (255 is no ink),
// without it they are plain ink. Both forms of each colour decode to the same pixel.
TEST(JpegReader, CmykBecomesColor)
{
    struct Block {
        unsigned char c, m, y, k; // as Adobe stores them, inverted
        int red, green, blue;
    } const blocks[] = {
        {255, 255, 255, 255, 255, 255, 255}, // no ink: white
        {0, 0, 0, 0, 0, 0, 0}, // all ink: black
        {255, 0, 128, 255, 255, 0, 128},
        {200, 100, 50, 128, 100, 50, 25}, // 200 * 128 / 255 = 100.39, 50.20, 25.10
        {30, 240, 90, 200, 24, 188, 71}, // 23.53, 188.24, 70.59 rounded
        {255, 255, 255, 1, 1, 1, 1},
    };
    int const count = static_cast<int>(sizeof blocks / sizeof blocks[0]);
    for (bool adobe : {true, false}) {
        SCOPED_TRACE(adobe ? "Adobe's marker, inverted samples" : "no marker, plain samples");
        Made m;
        m.width = 8 * count;
        m.components = 4;
        m.input = JCS_CMYK;
        m.stored = JCS_CMYK;
        m.adobeMarker = adobe;
        m.quality = 100;
        std::vector<unsigned char> samples;
        for (int y = 0; y < 8; ++y) {
            for (Block const& b : blocks) {
                for (int x = 0; x < 8; ++x) {
                    for (unsigned char sample : {b.c, b.m, b.y, b.k})
                        samples.push_back(adobe ? sample : static_cast<unsigned char>(255 - sample));
                }
            }
        }
        Bytes jpeg = makeJpeg(m, samples);
        CounterCheck counters;
        {
            G_Image image(G_Image::JPG, jpeg.data(), static_cast<int>(jpeg.size()));
            ASSERT_EQ(image.width(), 8 * count);
            ASSERT_EQ(image.height(), 8);
            for (int i = 0; i < count; ++i) {
                SCOPED_TRACE(i);
                for (int y : {0, 7}) {
                    for (int x : {8 * i, 8 * i + 7}) {
                        G_Color const& p = image(x, y);
                        EXPECT_EQ(p.m_uRed, blocks[i].red);
                        EXPECT_EQ(p.m_uGreen, blocks[i].green);
                        EXPECT_EQ(p.m_uBlue, blocks[i].blue);
                        EXPECT_EQ(p.m_uAlpha, 0);
                    }
                }
            }
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// Layouts whose decode needs libjpeg's whole-image buffers (progressive and one scan per
// component) or wide row buffers, in sizes and sampling factors that stretch the bound set on
// libjpeg's memory: each decodes, to the pixels of a plain libjpeg decode where it is RGB.
TEST(JpegReader, BoundedLibjpegMemoryIsEnoughForEveryLayout)
{
    auto layout = [](int width, int height, int components, bool progressive, std::vector<int> factors) {
        Made m;
        m.width = width;
        m.height = height;
        m.components = components;
        m.input = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
        m.stored = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_YCbCr : JCS_YCCK;
        m.progressive = progressive;
        m.scanPerComponent = !progressive;
        for (int c = 0; c < components; ++c) {
            m.h[c] = factors[static_cast<std::size_t>(2 * c)];
            m.v[c] = factors[static_cast<std::size_t>(2 * c + 1)];
        }
        return m;
    };
    struct Case {
        char const* name;
        Made made;
    } const cases[] = {
        // Coefficients of 14 MB, far beyond the allowance for libjpeg's tables and rows.
        {"large, 4:4:4, progressive", layout(1536, 1536, 3, true, {1, 1, 1, 1, 1, 1})},
        {"wide, 4:2:0, progressive", layout(3000, 9, 3, true, {2, 2, 1, 1, 1, 1})},
        {"tall, 4:4:4, progressive", layout(9, 3000, 3, true, {1, 1, 1, 1, 1, 1})},
        {"grey, progressive", layout(517, 333, 1, true, {1, 1})},
        {"grey, sampling 4 x 4", layout(300, 301, 1, true, {4, 4})},
        {"luma 4 x 2, progressive", layout(1001, 65, 3, true, {4, 2, 1, 1, 1, 1})},
        {"luma 1 x 4, one scan per component", layout(77, 999, 3, false, {1, 4, 1, 1, 1, 1})},
        {"YCCK 2 x 2, progressive", layout(333, 222, 4, true, {2, 2, 1, 1, 1, 1, 2, 2})},
        {"YCCK, one scan per component", layout(1500, 17, 4, false, {1, 1, 1, 1, 1, 1, 1, 1})},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        Made const& m = k.made;
        Bytes jpeg = makeJpeg(m, gradient(m.width, m.height, m.components));
        CounterCheck counters;
        {
            G_Image image;
            try {
                image.construct(G_Image::JPG, jpeg.data(), static_cast<int>(jpeg.size()));
            } catch (R_Exception* error) {
                ADD_FAILURE() << error->getErrorMessage();
                continue;
            }
            EXPECT_EQ(image.width(), m.width);
            EXPECT_EQ(image.height(), m.height);
            if (m.components == 3)
                EXPECT_EQ(firstDifference(image, libjpegDecode(jpeg)), "");
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(JpegReader, TheSourceHandsOverChunksOf4096AndNoEndMarkerWhenNoneIsNeeded)
{
    Bytes grey = sample("jpeg-grey.jpg");
    G_Image plain(G_Image::JPG, grey.data(), static_cast<int>(grey.size()));
    using F = Fills::Fill;
    struct Case {
        std::size_t size;
        std::vector<F> fills;
    } const cases[] = {
        {4095, {{4095, false}}},
        {4096, {{4096, false}}},
        {4097, {{4096, false}, {1, false}}},
        {5000, {{4096, false}, {904, false}}},
        {8191, {{4096, false}, {4095, false}}},
        // Two full chunks; the end-of-image marker of the data itself ends the second, so
        // libjpeg never asks for a third.
        {8192, {{4096, false}, {4096, false}}},
        {8193, {{4096, false}, {4096, false}, {1, false}}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.size);
        Bytes data = paddedTo(grey, k.size);
        ASSERT_EQ(data.size(), k.size);
        CounterCheck counters;
        MessageBoxes boxes;
        Fills fills;
        G_Image image(G_Image::JPG, data.data(), static_cast<int>(data.size()));
        EXPECT_EQ(Fills::seen(), k.fills);
        EXPECT_TRUE(samePixels(image, plain));
        EXPECT_EQ(boxes.count(), 0u);
        image.destruct();
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(JpegReader, DataThatEndsEarlyIsClosedByAnInsertedEndMarker)
{
    Bytes data = sample("jpeg-colour-420.jpg");
    int const size = static_cast<int>(data.size()) / 2;
    CounterCheck counters;
    MessageBoxes boxes;
    Fills fills;
    G_Image image(G_Image::JPG, data.data(), size);

    // The image has its full size, every pixel converted.
    EXPECT_EQ(image.width(), 99);
    EXPECT_EQ(image.height(), 75);
    EXPECT_EQ(countAlpha(image, 0), 99 * 75);
    ASSERT_GE(Fills::seen().size(), 2u);
    EXPECT_EQ(Fills::seen()[0], (Fills::Fill{size, false}));
    EXPECT_EQ(Fills::seen()[1], (Fills::Fill{2, true}));
    if (MessageBoxes::available()) {
        // Exactly the first warning of the decode is shown, owned by no window.
        ASSERT_EQ(boxes.count(), 1u);
        MessageBoxes::Box const& box = MessageBoxes::shown()[0];
        EXPECT_EQ(box.caption, "JPEG Error");
        EXPECT_EQ(box.text, "Corrupt JPEG data: premature end of data segment");
        EXPECT_FALSE(box.owner);
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
    }
    image.destruct();
    EXPECT_TRUE(counters.balanced());
}

// The host chooses where the first warning goes: the box by default, its own routine, or
// nowhere; the image is the same whichever it chose.
TEST(JpegReader, TheFirstWarningGoesWhereTheHostChose)
{
    Bytes data = sample("jpeg-colour-420.jpg");
    int const size = static_cast<int>(data.size()) / 2;
    static std::vector<std::string> received;
    received.clear();
    struct Restore {
        ~Restore() { G_Image::setJpegWarningRoutine(&G_Image::showJpegWarningBox); }
    } const restore;
    MessageBoxes boxes;
    EXPECT_EQ(G_Image::getJpegWarningRoutine(), &G_Image::showJpegWarningBox);
    G_Image boxed(G_Image::JPG, data.data(), size);
    if (MessageBoxes::available())
        EXPECT_EQ(boxes.count(), 1u);

    G_Image::setJpegWarningRoutine([](char const* text) { received.push_back(text); });
    G_Image taken(G_Image::JPG, data.data(), size);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "Corrupt JPEG data: premature end of data segment");
    // A routine that throws has its exception dropped: none may cross libjpeg.
    G_Image::setJpegWarningRoutine([](char const*) { G_ImageLoaderException_PCXDecode("from the routine").raise(); });
    G_Image thrown(G_Image::JPG, data.data(), size);

    G_Image::setJpegWarningRoutine(nullptr);
    EXPECT_EQ(G_Image::getJpegWarningRoutine(), nullptr);
    G_Image dropped(G_Image::JPG, data.data(), size);
    if (MessageBoxes::available())
        EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(received.size(), 1u);
    for (G_Image const* image : {&taken, &thrown, &dropped}) {
        EXPECT_EQ(image->width(), boxed.width());
        EXPECT_EQ(image->height(), boxed.height());
        EXPECT_EQ(pixelHash(*image), pixelHash(boxed));
    }
}

TEST(JpegReader, RefusedStreamsCarryLibjpegsMessage)
{
    CounterCheck counters;
    MessageBoxes boxes;
    Bytes grey = sample("jpeg-grey.jpg");
    // A tables-only stream: the segments before the frame, then the end-of-image marker.
    std::size_t frame = frameSegment(grey) - 2;
    Bytes tablesOnly(grey.begin(), grey.begin() + static_cast<std::ptrdiff_t>(frame));
    tablesOnly.push_back(static_cast<char>(0xFF));
    tablesOnly.push_back(static_cast<char>(0xD9));
    Bytes png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

    struct Case {
        char const* what;
        Bytes data;
        int size;
        char const* detail;
    } const cases[] = {
        {"empty", {}, 0, "Empty input file"},
        {"negative length", grey, -1, "Empty input file"},
        {"PNG signature", png, static_cast<int>(png.size()), "Not a JPEG file: starts with 0x89 0x50"},
        {"start marker only", Bytes(grey.begin(), grey.begin() + 2), 2, "JPEG datastream contains no image"},
        {"tables only", tablesOnly, static_cast<int>(tablesOnly.size()), "JPEG datastream contains no image"},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(loadError(k.data, k.size), std::string("Failed to decode JPG image: \"") + k.detail + "\"");
    }
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(counters.balanced());
}

namespace {

// The data with the frame's height and width replaced.
Bytes withSize(Bytes data, unsigned width, unsigned height)
{
    std::size_t frame = frameSegment(data);
    // After the segment's length and the sample precision: height, then width.
    data[frame + 3] = static_cast<char>(height >> 8);
    data[frame + 4] = static_cast<char>(height & 0xFF);
    data[frame + 5] = static_cast<char>(width >> 8);
    data[frame + 6] = static_cast<char>(width & 0xFF);
    return data;
}

// A progressive colour JPEG of many scans, about 100 KB, whose headers and first scan header
// come in the source's first chunk.
Bytes const& largeProgressive()
{
    static Bytes const jpeg = [] {
        Made m;
        m.width = 256;
        m.height = 256;
        m.progressive = true;
        m.quality = 95;
        std::vector<unsigned char> samples = gradient(m.width, m.height, 3);
        std::uint32_t noise = 1;
        for (unsigned char& sample : samples) {
            noise = noise * 1664525u + 1013904223u;
            sample = static_cast<unsigned char>(sample ^ (noise >> 26));
        }
        return makeJpeg(m, samples);
    }();
    return jpeg;
}

} // namespace

// Sizes that no pixel array may have are refused from the header: before anything is
// allocated and before decompression starts, which for a progressive file would make libjpeg
// read all its scans into whole-image buffers of the stated size. The source hands over only
// its first chunk.
TEST(JpegReader, SizesBeyondThePixelCountOrLimitAreRefusedFromTheHeader)
{
    ASSERT_GT(largeProgressive().size(), 16384u);
    struct Case {
        char const* name;
        Bytes data;
        int limit;
    } const cases[] = {
        // libjpeg's largest dimension in both directions: 65500 x 65500 pixels do not fit
        // the int count of a pixel array.
        {"baseline grey, 65500 x 65500", withSize(sample("jpeg-grey.jpg"), 65500, 65500), G_Image::getPixelLimit()},
        {"progressive, 65500 x 65500", withSize(largeProgressive(), 65500, 65500), G_Image::getPixelLimit()},
        {"progressive, 20000 x 20000 above a limit of 16 million", withSize(largeProgressive(), 20000, 20000),
            16 << 20},
        {"progressive, 4097 x 4096 above a limit of 4096 x 4096", withSize(largeProgressive(), 4097, 4096),
            4096 * 4096},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        PixelLimit limit(k.limit);
        CounterCheck counters;
        Fills fills;
        expectRefusedForMemory(k.data);
        EXPECT_EQ(counters.newBlocks(), 0);
        EXPECT_TRUE(counters.balanced());
        EXPECT_EQ(Fills::seen().size(), 1u);
    }
}

// Under a lowered limit libjpeg's own whole-image buffers are held to two bytes per pixel of
// the limit and a fixed allowance: a progressive colour file within the pixel limit whose
// buffers pass that is refused before decompression starts, and a smaller one loads.
TEST(JpegReader, ALoweredLimitAlsoBoundsLibjpegsWholeImageBuffers)
{
    PixelLimit limit(32 << 20);
    CounterCheck counters;
    {
        // 5792 x 5792 is within 32 Mi pixels; its coefficients take three bytes per pixel.
        Bytes data = withSize(largeProgressive(), 5792, 5792);
        Fills fills;
        expectRefusedForMemory(data);
        EXPECT_EQ(counters.newBlocks(), 0);
        EXPECT_EQ(Fills::seen().size(), 1u);
    }
    {
        Bytes data = withSize(largeProgressive(), 2048, 2048);
        G_Image image(G_Image::JPG, data.data(), static_cast<int>(data.size()));
        EXPECT_EQ(image.width(), 2048);
    }
    EXPECT_TRUE(counters.balanced());
}

// Each sample is refused with a limit one pixel below its size and loads with the limit at
// its size.
TEST(JpegReader, ThePixelLimitHoldsToTheOutputSize)
{
    for (Sample const& s : kSamples) {
        SCOPED_TRACE(s.file);
        expectLimitRefusesThenAdmits(G_Image::JPG, sample(s.file), s.width, s.height);
    }
}

TEST(JpegReader, EachDecodeReadsItsOwnDataFromTheStart)
{
    CounterCheck counters;
    Bytes grey = sample("jpeg-grey.jpg");
    Bytes color = sample("jpeg-colour-420.jpg");
    G_Image firstGrey(G_Image::JPG, grey.data(), static_cast<int>(grey.size()));
    G_Image firstColor(G_Image::JPG, color.data(), static_cast<int>(color.size()));

    G_Image image;
    MessageBoxes boxes;
    image.construct(G_Image::JPG, grey.data(), static_cast<int>(grey.size()));
    EXPECT_TRUE(samePixels(image, firstGrey));
    image.construct(G_Image::JPG, color.data(), static_cast<int>(color.size()));
    EXPECT_TRUE(samePixels(image, firstColor));
    // A decode that warns does not silence the next one's first warning, nor leave its
    // position behind.
    image.construct(G_Image::JPG, color.data(), static_cast<int>(color.size()) - 100);
    image.construct(G_Image::JPG, color.data(), static_cast<int>(color.size()) - 100);
    if (MessageBoxes::available())
        EXPECT_EQ(boxes.count(), 2u);
    image.construct(G_Image::JPG, color.data(), static_cast<int>(color.size()));
    EXPECT_TRUE(samePixels(image, firstColor));
    image.destruct();
    firstGrey.destruct();
    firstColor.destruct();
    EXPECT_TRUE(counters.balanced());
}

TEST(JpegReader, EveryPrefixGivesTheErrorOrAFullSizeImage)
{
    for (char const* name : {"jpeg-colour-420.jpg", "jpeg-progressive.jpg", "jpeg-grey.jpg", "jpeg-cmyk.jpg"}) {
        SCOPED_TRACE(name);
        Bytes data = sample(name);
        int width = 0;
        int height = 0;
        ASSERT_TRUE(gi::readJpegHeaderSize(data.data(), static_cast<int>(data.size()), width, height));
        CounterCheck counters;
        MessageBoxes boxes;
        int images = 0;
        for (int size = 0; size <= static_cast<int>(data.size()); ++size) {
            // A copy of exactly the prefix, so that the sanitizers see any read past it.
            Bytes prefix(data.begin(), data.begin() + size);
            std::size_t boxesBefore = boxes.count();
            G_Image image;
            try {
                image.construct(G_Image::JPG, prefix.data(), size);
                ++images;
                EXPECT_EQ(image.width(), width) << size;
                EXPECT_EQ(image.height(), height) << size;
            } catch (G_ImageLoaderException_JPGDecode* error) {
                EXPECT_EQ(std::string(error->getErrorMessage()).rfind("Failed to decode JPG image: \"", 0), 0u);
                EXPECT_FALSE(image.isConstructed());
            }
            EXPECT_LE(boxes.count() - boxesBefore, 1u) << size;
        }
        // Once the frame and the first scan's header are in, every prefix decodes.
        EXPECT_GT(images, 0);
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(JpegReader, FlippedBytesGiveAnErrorOrTheSizeTheHeaderTells)
{
    for (char const* name : {"jpeg-colour-420.jpg", "jpeg-progressive.jpg"}) {
        SCOPED_TRACE(name);
        Bytes data = sample(name);
        CounterCheck counters;
        MessageBoxes boxes;
        for (std::size_t at = 0; at < data.size(); ++at) {
            Bytes flipped = data;
            flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
            int width = -1;
            int height = -1;
            bool header = gi::readJpegHeaderSize(flipped.data(), static_cast<int>(flipped.size()), width, height);
            G_Image image;
            try {
                image.construct(G_Image::JPG, flipped.data(), static_cast<int>(flipped.size()));
                EXPECT_TRUE(header) << at;
                EXPECT_EQ(image.width(), width) << at;
                EXPECT_EQ(image.height(), height) << at;
            } catch (G_ImageLoaderException_JPGDecode*) {
                EXPECT_FALSE(image.isConstructed());
            } catch (R_MemoryException_Allocation*) {
                EXPECT_FALSE(image.isConstructed());
            }
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(JpegReader, TheHeaderProbeShowsNoBoxAndRefusesWhatTheReaderRefuses)
{
    MessageBoxes boxes;
    Bytes data = sample("jpeg-colour-420.jpg");
    int width = 0;
    int height = 0;
    EXPECT_TRUE(gi::readJpegHeaderSize(data.data(), static_cast<int>(data.size()), width, height));
    EXPECT_EQ(width, 99);
    EXPECT_EQ(height, 75);
    // Bytes before the first marker after the frame draw a warning from libjpeg.
    Bytes noisy = data;
    std::size_t frame = frameSegment(noisy);
    noisy.insert(noisy.begin() + static_cast<std::ptrdiff_t>(frame + 17), 3, '\0');
    EXPECT_TRUE(gi::readJpegHeaderSize(noisy.data(), static_cast<int>(noisy.size()), width, height));
    EXPECT_FALSE(gi::readJpegHeaderSize(data.data(), 0, width, height));
    EXPECT_FALSE(gi::readJpegHeaderSize(data.data(), 100, width, height));
    EXPECT_EQ(boxes.count(), 0u);
}
