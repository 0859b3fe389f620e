// The JPEG reader: glue around libjpeg. An in-memory source feeds it in 4096-byte chunks,
// an error routine turns its errors into G_ImageLoaderException_JPGDecode, the first warning
// of a decode goes where the host chose (a message box by default), and its output rows
// become G_Color pixels.
//
// Everything of a decode lives in that decode's own records, so any number of threads may
// decode at once; what is module-wide (the warning routine, the test hooks) is atomic.
//
// Leaving libjpeg on an error follows libjpeg's own example: the error routine formats the
// message into the error manager and long-jumps to a recovery point. The functions that set
// a recovery point (readHeader, decodeRows) and every routine libjpeg calls back hold no
// object with a destructor, and the recovery path reads only what lives in the Decode
// record that the caller owns, so nothing is skipped or left indeterminate by the jump. The
// library's error is raised by loadJPG only after control is back in its own frame; no C++
// exception ever passes through libjpeg.
//
// The size of the image is known from the header, before decompression starts: the pixel
// array is refused (pixel limit, int count) or allocated first, and libjpeg's own memory is
// bounded by what that image can need, so that a header of a few hundred bytes cannot make
// libjpeg take gigabytes for the whole-image buffers of a progressive file.
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "G_Image.h"
#include "G_ImageException.h"
#include "PL_Windows.h"
#include "codecs/jpg.h"
#include "image/image_memory.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

char const* const kWarningCaption = "JPEG Error";

constexpr int kChunkBytes = 4096;

// Where the first warning of each decode goes (G_Image::setJpegWarningRoutine); null drops it.
std::atomic<G_Image::JpegWarningRoutine> warningRoutine{G_Image::showJpegWarningBox};

std::atomic<gi::JpegFillObserver> fillObserver{nullptr};
std::atomic<bool> literalConversion{false};

// libjpeg sees only the first member; the rest is the reader's.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
    char message[JMSG_LENGTH_MAX];
};

// The data's size and the read position (the offset of the next byte to copy into the
// chunk) belong to the source of one decode, so that decodes on several threads never read
// each other's data.
struct MemorySource {
    jpeg_source_mgr pub;
    JOCTET const* data;
    JOCTET* chunk;
    std::int32_t startOfFile;
    std::int32_t size;
    std::int32_t position;
};

// How libjpeg's output rows become pixels, decided from the header before decompression
// starts.
enum class Rows {
    // libjpeg writes blue, green, red, x straight into the pixel rows; the alpha bytes are
    // then set to 0.
    DirectColor,
    // One RGB row, converted sample by sample; alpha 0.
    LiteralColor,
    // One grayscale row, widened to pixels with alpha 255. (libjpeg could write BGRA from
    // grayscale itself, but no faster than this loop.)
    Grey,
    // One CMYK row (libjpeg turns YCCK into CMYK itself), made colour; alpha 0.
    Cmyk,
    // Any other component count: nothing is converted, the pixels stay opaque black.
    Unconverted,
};

// Everything of one decode that libjpeg and the recovery path share. A plain record owned
// by loadJPG's frame, so that it survives the jumps out of libjpeg.
struct Decode {
    ErrorManager error;
    jpeg_decompress_struct info;
    Rows rows;
    std::uint64_t memoryBound;
};

MemorySource* memorySource(j_decompress_ptr info)
{
    return reinterpret_cast<MemorySource*>(info->src);
}

// The error exit, and the callbacks that may end in it (fillInputBuffer, skipInputData
// through it), are not noexcept, unlike the others: on 64-bit Windows, in Microsoft's ABI,
// longjmp unwinds the frames it leaves as an exception does, and leaving a noexcept frame
// that way ends the process.
void raiseLibraryError(j_common_ptr info)
{
    ErrorManager* error = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->recovery, 1);
}

void showWarning(j_common_ptr info) noexcept
{
    G_Image::JpegWarningRoutine const routine = warningRoutine.load();
    if (routine == nullptr)
        return;
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    // The routine runs inside libjpeg's frames, which no exception may cross: one that a
    // host's routine lets out is dropped here.
    try {
        routine(text);
    } catch (...) {
    }
}

void ignoreWarning(j_common_ptr) noexcept
{
}

void initSource(j_decompress_ptr info) noexcept
{
    memorySource(info)->position = 0;
    memorySource(info)->startOfFile = 1;
}

boolean fillInputBuffer(j_decompress_ptr info)
{
    MemorySource* source = memorySource(info);
    int available = 0;
    bool insertedEnd = false;
    // The position never passes the size, so only the sum of position and chunk length could
    // leave the int range; it is formed in 64 bits, the comparisons stay signed.
    if (static_cast<std::int64_t>(source->position) + kChunkBytes <= static_cast<std::int64_t>(source->size)) {
        std::memcpy(source->chunk, source->data + source->position, kChunkBytes);
        source->position += kChunkBytes;
        available = kChunkBytes;
    } else if (source->position < source->size) {
        available = source->size - source->position;
        std::memcpy(source->chunk, source->data + source->position, static_cast<std::size_t>(available));
        source->position = source->size;
    } else {
        if (source->startOfFile != 0)
            ERREXIT(info, JERR_INPUT_EMPTY);
        // Data that ends early is closed with an end-of-image marker, after which libjpeg
        // completes the image itself and warns about the missing data; the marker itself
        // warrants no warning.
        source->chunk[0] = 0xFF;
        source->chunk[1] = JPEG_EOI;
        available = 2;
        insertedEnd = true;
    }
    source->pub.next_input_byte = source->chunk;
    source->pub.bytes_in_buffer = static_cast<std::size_t>(available);
    source->startOfFile = 0;
    if (gi::JpegFillObserver const observer = fillObserver.load())
        observer(available, insertedEnd);
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    MemorySource* source = memorySource(info);
    while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
        count -= static_cast<long>(source->pub.bytes_in_buffer);
        fillInputBuffer(info);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void termSource(j_decompress_ptr info) noexcept
{
    memorySource(info)->position = 0;
}

void useMemorySource(j_decompress_ptr info, JOCTET const* data, int size)
{
    if (info->src == nullptr) {
        j_common_ptr common = reinterpret_cast<j_common_ptr>(info);
        void* record = (*info->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(MemorySource));
        info->src = static_cast<jpeg_source_mgr*>(record);
        memorySource(info)->chunk
            = static_cast<JOCTET*>((*info->mem->alloc_small)(common, JPOOL_PERMANENT, kChunkBytes));
    }
    MemorySource* source = memorySource(info);
    source->data = data;
    source->size = size;
    source->position = 0;
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
}

// Switches libjpeg's RGB output to blue, green, red, x where this libjpeg has the extended
// colour spaces, so that it writes the pixel layout itself. libjpeg computes them with the
// same arithmetic as its RGB output, so the pixels are those of the literal conversion.
void chooseOutput(j_decompress_ptr info)
{
#if defined(JCS_EXTENSIONS)
    // The fourth byte of BGRX is left to libjpeg; it is overwritten with 0.
    if (!literalConversion.load() && info->out_color_space == JCS_RGB)
        info->out_color_space = JCS_EXT_BGRX;
#else
    (void)info;
#endif
}

// The conversion of the output that jpeg_calc_output_dimensions has worked out.
Rows rowsFor(j_decompress_ptr info)
{
#if defined(JCS_EXTENSIONS)
    if (info->out_color_space == JCS_EXT_BGRX)
        return Rows::DirectColor;
#endif
    if (info->out_color_space == JCS_CMYK)
        return Rows::Cmyk;
    if (info->out_color_components == 3)
        return Rows::LiteralColor;
    if (info->out_color_components == 1)
        return Rows::Grey;
    return Rows::Unconverted;
}

// The most that libjpeg's own memory manager can hold for a decode of this header: the
// whole-image coefficient buffers of progressive and other multi-scan files (a block of 64
// two-byte coefficients for every block of every component, padded to whole sampling
// units), the row buffers of the main controller (up to ten row groups of each component's
// block rows) and of the upsampler, at twice what libjpeg takes for them, and a fixed
// allowance for its tables, records and pool slop. A size refused by the pixel limit never
// gets here, so the bound is at most a few bytes per pixel of that limit for each component.
constexpr std::uint64_t kTablesAndRecords = std::uint64_t{1} << 20;

std::uint64_t libjpegMemoryBound(j_decompress_ptr info)
{
    constexpr std::uint64_t kContextRowGroups = 10;
    bool const wholeImage = jpeg_has_multiple_scans(info) != 0;
    std::uint64_t const maxH = static_cast<std::uint64_t>(info->max_h_samp_factor);
    std::uint64_t const maxV = static_cast<std::uint64_t>(info->max_v_samp_factor);
    std::uint64_t const outputWidth = (info->output_width + maxH - 1) / maxH * maxH;
    std::uint64_t rows = outputWidth * static_cast<std::uint64_t>(info->out_color_components);
    std::uint64_t coefficients = 0;
    for (int c = 0; c < info->num_components; ++c) {
        jpeg_component_info const& component = info->comp_info[c];
        std::uint64_t const h = static_cast<std::uint64_t>(component.h_samp_factor);
        std::uint64_t const v = static_cast<std::uint64_t>(component.v_samp_factor);
        std::uint64_t const blocksWide = (component.width_in_blocks + h - 1) / h * h;
        std::uint64_t const blocksHigh = (component.height_in_blocks + v - 1) / v * v;
        if (wholeImage)
            coefficients += blocksWide * blocksHigh * sizeof(JBLOCK);
        rows += blocksWide * DCTSIZE * v * kContextRowGroups + outputWidth * maxV;
    }
    return coefficients + 2 * rows + kTablesAndRecords;
}

// Sets the error routines and the recovery point, creates the decompressor, reads the
// header, chooses the output and works out its size, its conversion and libjpeg's memory. False when libjpeg
// raised an error: the decompressor is then destroyed and the message is in the record.
// With quiet, warnings are not shown.
bool readHeader(Decode* decode, JOCTET const* data, int size, bool quiet)
{
    // Only decode is read after a jump, and it is never assigned after setjmp.
    decode->info.err = jpeg_std_error(&decode->error.pub);
    decode->error.pub.error_exit = raiseLibraryError;
    decode->error.pub.output_message = quiet ? ignoreWarning : showWarning;
    decode->error.message[0] = '\0';
    if (setjmp(decode->error.recovery) != 0) {
        jpeg_destroy_decompress(&decode->info);
        return false;
    }
    jpeg_create_decompress(&decode->info);
    useMemorySource(&decode->info, data, size);
    jpeg_read_header(&decode->info, TRUE);
    // Every default of jpeg_read_header stays but the inverse DCT (and the layout of RGB
    // output): CMYK output for four components, which libjpeg gives for CMYK and YCCK data.
    decode->info.dct_method = JDCT_FLOAT;
    chooseOutput(&decode->info);
    jpeg_calc_output_dimensions(&decode->info);
    decode->rows = rowsFor(&decode->info);
    decode->memoryBound = libjpegMemoryBound(&decode->info);
    return true;
}

// The 32-bit word whose bytes in memory are the given blue, green, red and alpha, whatever
// the byte order; the compiler folds it to a constant.
std::uint32_t pixelWord(unsigned char blue, unsigned char green, unsigned char red, unsigned char alpha)
{
    unsigned char const bytes[4] = {blue, green, red, alpha};
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// The two loops below work on whole 32-bit words, which the compiler turns into vector
// instructions; byte by byte they cost a fifth of the decode.

// Sets the alpha byte of every pixel of a row to 0.
void clearAlpha(G_Color* row, JDIMENSION width)
{
    std::uint32_t const keep = pixelWord(0xFF, 0xFF, 0xFF, 0);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(row);
    for (JDIMENSION x = 0; x < width; ++x) {
        std::uint32_t word;
        std::memcpy(&word, bytes + 4 * static_cast<std::size_t>(x), 4);
        word &= keep;
        std::memcpy(bytes + 4 * static_cast<std::size_t>(x), &word, 4);
    }
}

// Writes a grayscale row as pixels with blue = green = red = the sample and alpha 255.
void expandGrey(G_Color* row, JSAMPLE const* samples, JDIMENSION width)
{
    std::uint32_t const channels = pixelWord(1, 1, 1, 0);
    std::uint32_t const opaque = pixelWord(0, 0, 0, 0xFF);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(row);
    for (JDIMENSION x = 0; x < width; ++x) {
        std::uint32_t word = static_cast<std::uint32_t>(samples[x]) * channels | opaque;
        std::memcpy(bytes + 4 * static_cast<std::size_t>(x), &word, 4);
    }
}

// a * b / 255 rounded to the nearest integer, for samples a and b (the quotient is never
// exactly halfway).
unsigned scaleBy(unsigned a, unsigned b)
{
    return (a * b + 127) / 255;
}

// Writes a CMYK row as colour: each of red, green and blue is what the ink of its
// complement and the black ink leave of the light, (255 - ink) * (255 - black) / 255 rounded
// to nearest. For inverted samples that is c * k / 255, the conversion of libjpeg's own
// djpeg, so that pictures match it. Alpha is 0, as for every colour JPEG.
void convertCmyk(G_Color* row, JSAMPLE const* samples, JDIMENSION width, bool inverted)
{
    unsigned const flip = inverted ? 0 : 255;
    for (JDIMENSION x = 0; x < width; ++x, samples += 4) {
        unsigned const black = samples[3] ^ flip;
        row[x].m_uRed = static_cast<unsigned char>(scaleBy(samples[0] ^ flip, black));
        row[x].m_uGreen = static_cast<unsigned char>(scaleBy(samples[1] ^ flip, black));
        row[x].m_uBlue = static_cast<unsigned char>(scaleBy(samples[2] ^ flip, black));
        row[x].m_uAlpha = 0;
    }
}

// Starts decompression with libjpeg's memory bounded, reads every row into the pixel array
// and finishes. False when libjpeg raised an error: the message is then in the record. The
// decompressor and the pixel array stay the caller's. The memory bound fits a long (loadJPG
// refuses it otherwise).
bool decodeRows(Decode* decode, G_Color* pixels)
{
    // Only decode is read after a jump, and it is never assigned after setjmp.
    if (setjmp(decode->error.recovery) != 0)
        return false;
    j_decompress_ptr info = &decode->info;
    info->mem->max_memory_to_use = static_cast<long>(decode->memoryBound);
    jpeg_start_decompress(info);
    JDIMENSION const width = info->output_width;
    Rows const rows = decode->rows;
    if (rows == Rows::DirectColor) {
        // The rows go straight into the pixel array, so no row of libjpeg's own is needed.
        while (info->output_scanline < info->output_height) {
            G_Color* target = pixels + static_cast<std::size_t>(info->output_scanline) * width;
            JSAMPROW row = reinterpret_cast<JSAMPROW>(target);
            jpeg_read_scanlines(info, &row, 1);
            clearAlpha(target, width);
        }
    } else {
        JSAMPARRAY buffer = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
            width * static_cast<JDIMENSION>(info->output_components), 1);
        while (info->output_scanline < info->output_height) {
            jpeg_read_scanlines(info, buffer, 1);
            G_Color* target = pixels + static_cast<std::size_t>(info->output_scanline - 1) * width;
            JSAMPLE const* s = buffer[0];
            if (rows == Rows::LiteralColor) {
                for (JDIMENSION x = 0; x < width; ++x, s += 3) {
                    target[x].m_uBlue = s[2];
                    target[x].m_uGreen = s[1];
                    target[x].m_uRed = s[0];
                    target[x].m_uAlpha = 0;
                }
            } else if (rows == Rows::Grey) {
                // The array was not filled, so the 255 of a new pixel is written here.
                expandGrey(target, s, width);
            } else if (rows == Rows::Cmyk) {
                // Adobe's writers say with their marker that they store CMYK inverted, 255 for
                // no ink; other CMYK data has 0 for no ink.
                convertCmyk(target, s, width, info->saw_Adobe_marker != 0);
            }
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

// Destroys the decompressor on every way out of loadJPG.
class Decompressor {
public:
    explicit Decompressor(j_decompress_ptr info)
        : m_info(info)
    {
    }
    ~Decompressor() { jpeg_destroy_decompress(m_info); }
    Decompressor(Decompressor const&) = delete;
    Decompressor& operator=(Decompressor const&) = delete;

private:
    j_decompress_ptr m_info;
};

} // namespace

namespace gi {

void setJpegFillObserver(JpegFillObserver observer)
{
    fillObserver.store(observer);
}

void setJpegLiteralConversion(bool literal)
{
    literalConversion.store(literal);
}

bool readJpegHeaderSize(char const* data, int size, int& width, int& height)
{
    Decode decode;
    if (!readHeader(&decode, reinterpret_cast<JOCTET const*>(data), size, true))
        return false;
    width = static_cast<int>(decode.info.output_width);
    height = static_cast<int>(decode.info.output_height);
    jpeg_destroy_decompress(&decode.info);
    return true;
}

} // namespace gi

gi::DecodedImage gi::decodeJPG(char const* data, int size)
{
    Decode decode;
    if (!readHeader(&decode, reinterpret_cast<JOCTET const*>(data), size, false))
        G_ImageLoaderException_JPGDecode(decode.error.message).raise();
    Decompressor const decompressor(&decode.info);

    // libjpeg refuses dimensions above 65500, yet their product can pass the int count of a
    // pixel array; such a size, or one above the pixel limit, is refused as an allocation
    // that cannot be had. Below that there is no sound bound: a few hundred bytes of header
    // legitimately describe a huge image, and data that ends early is still completed to the
    // full size. Both happen before decompression starts, since starting a progressive file
    // makes libjpeg take its whole-image buffers.
    JDIMENSION const width = decode.info.output_width;
    JDIMENSION const height = decode.info.output_height;
    int const count = gi::limitedPixelCount(width, height);
    // libjpeg counts its memory in a long; a need beyond that (on hosts whose long has 32
    // bits) cannot be had either.
    if (decode.memoryBound > static_cast<std::uint64_t>(LONG_MAX))
        R_MemoryException_Allocation().raise();
    // A host that lowers the pixel limit bounds what one load may take. Besides the pixel
    // array, a progressive file needs libjpeg's whole-image buffers (two bytes for every
    // sample of every component); libjpeg is held to two bytes per pixel of the limit and a
    // fixed 16 MB for its rows and tables, so that both together stay near six bytes per
    // pixel of the limit (about 110 MB at 16 million pixels). A progressive colour file near
    // the limit can therefore be refused; files of one scan need only a few rows and never
    // are. At the default limit nothing changes.
    constexpr std::uint64_t kFixedAllowance = std::uint64_t{16} << 20;
    int const limit = G_Image::getPixelLimit();
    if (limit < std::numeric_limits<int>::max()
        && decode.memoryBound > 2 * static_cast<std::uint64_t>(limit) + kFixedAllowance)
        R_MemoryException_Allocation().raise();
    // The colour and grayscale routes write every pixel; only the unconverted component
    // counts rely on the opaque black of a new array.
    gi::DecodedImage image;
    image.pixels.reset(
        decode.rows == Rows::Unconverted ? G_Image::allocateImageData(count) : gi::allocateImageDataUnfilled(count));
    if (!decodeRows(&decode, image.pixels.get()))
        G_ImageLoaderException_JPGDecode(decode.error.message).raise();
    image.height = static_cast<int>(height);
    image.width = static_cast<int>(width);
    return image;
}

void G_Image::setJpegWarningRoutine(JpegWarningRoutine routine)
{
    warningRoutine.store(routine);
}

G_Image::JpegWarningRoutine G_Image::getJpegWarningRoutine()
{
    return warningRoutine.load();
}

void G_Image::showJpegWarningBox(char const* text)
{
    MessageBoxA(GetActiveWindow(), text, kWarningCaption, MB_OK);
}
