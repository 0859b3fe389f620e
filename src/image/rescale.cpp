// Region copy and rescaling: moving a rectangle of pixels unchanged, resampling a whole
// image onto another by area sampling, and making an image a resized copy of another.
//
// A large resampling splits its destination rows across threads of the platform layer,
// started and joined within the call: the caller sees one call on its own thread, and every
// pixel is the same as on one thread, since each is summed alone from the source. The
// threads come from one budget for the whole process, so that host threads rescaling at once
// share the processors instead of each starting a full set.
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "G_Image.h"
#include "PL_Thread.h"
#include "image/sampler/area_sample.h"
#include "image_memory.h"
#include "rescale_threads.h"

namespace {

// The most threads one resampling uses, whatever the host sets: enough for the processors of
// any machine the library is meant for, and a bound on the threads a mistaken setting starts.
constexpr int kThreadLimit = 256;

// The host's setting; 0 means one thread per processor. Read by rescalings on any thread.
std::atomic<int> threadSetting{0};

// The worker threads that rescalings have running in the whole process, and the most there
// have been at once since the last reset (for the tests).
std::atomic<int> workersRunning{0};
std::atomic<int> workersPeak{0};

// Up to `wanted` workers of the process's budget of `budget`, held until the object goes,
// after its threads are joined. None when the others hold the whole budget: the rows are then
// done on the caller's thread alone, with the same bytes.
class Workers {
public:
    Workers(int wanted, int budget)
    {
        int running = workersRunning.load();
        do {
            int const free = budget - running;
            m_count = wanted < free ? wanted : free;
            if (m_count <= 0) {
                m_count = 0;
                return;
            }
        } while (!workersRunning.compare_exchange_weak(running, running + m_count));
        int const now = running + m_count;
        int peak = workersPeak.load();
        while (peak < now && !workersPeak.compare_exchange_weak(peak, now)) { }
    }
    ~Workers() { workersRunning.fetch_sub(m_count); }
    Workers(Workers const&) = delete;
    Workers& operator=(Workers const&) = delete;

    int count() const { return m_count; }

private:
    int m_count = 0;
};

// Starting and joining a thread costs about as much as this many samples take (some 50
// microseconds on the machines measured; bench_rescale's break-even figures). A resampling of
// T such units on n threads then takes about T / n + n c, least at n = sqrt(T / c): below
// 4 c (a 180 x 180 picture halved at density 1) it stays on the caller's thread alone. A unit
// is one sample, and each destination pixel counts as kPixelWork samples for its set-up.
constexpr double kThreadCost = 16000.0;
constexpr double kPixelWork = 4.0;

// The rows of one resampling, handed out in blocks to the threads that take part.
struct RowJob {
    G_Color* destination;
    int width, height;
    G_Image const* source;
    float density;
    gi::AreaPath path;
    int blockRows;
    std::atomic<int> nextRow;
    // The caller's floating-point environment, given to every thread, so that a host's
    // rounding or flushing mode rules each row alike.
    std::fenv_t environment;
};

bool nextBlock(void* context, int& first, int& end)
{
    RowJob& job = *static_cast<RowJob*>(context);
    // The count stops at the height, so that it cannot run past what an int holds.
    first = job.nextRow.load();
    do {
        if (first >= job.height)
            return false;
        end = job.height - first < job.blockRows ? job.height : first + job.blockRows;
    } while (!job.nextRow.compare_exchange_weak(first, end));
    return true;
}

void resampleJob(RowJob& job)
{
    gi::resampleRows(job.destination, job.width, job.height, *job.source, job.density, job.path, {nextBlock, &job});
}

void runWorker(void* context)
{
    RowJob& job = *static_cast<RowJob*>(context);
    std::fesetenv(&job.environment);
    resampleJob(job);
}

} // namespace

void G_Image::setThreadCount(int count)
{
    threadSetting.store(count <= 0 ? 0 : (count < kThreadLimit ? count : kThreadLimit));
}

int G_Image::getThreadCount()
{
    int const setting = threadSetting.load();
    if (setting > 0)
        return setting;
    int const processors = PL_processorCount();
    return processors < kThreadLimit ? processors : kThreadLimit;
}

namespace gi {

int resampleThreads(int width, int height, G_Image const& source, float density, int threads)
{
    if (threads <= 1 || width <= 0 || height <= 0 || source.getImageData() == nullptr || !(density > 0.0f))
        return 1;
    // The samples of a resampling are about the lattice points of the whole source: the
    // footprints tile it once.
    double lattice = static_cast<double>(source.width()) * static_cast<double>(source.height())
        * static_cast<double>(density) * static_cast<double>(density);
    if (!(lattice < 1e15))
        lattice = 1e15;
    double const work = static_cast<double>(width) * static_cast<double>(height) * kPixelWork + lattice;
    double const byWork = std::sqrt(work / kThreadCost);
    int count = threads < kThreadLimit ? threads : kThreadLimit;
    if (byWork < count)
        count = static_cast<int>(byWork);
    if (height < count)
        count = height;
    return count < 1 ? 1 : count;
}

void resampleOnThreads(
    G_Color* destination, int width, int height, G_Image const& source, float density, AreaPath path, int threads)
{
    if (destination == nullptr || width <= 0 || height <= 0)
        return;
    RowJob job;
    job.destination = destination;
    job.width = width;
    job.height = height;
    job.source = &source;
    job.density = density;
    // The path is settled here, on the caller's thread, so that the threads only read it.
    job.path = chosenAreaPath(path);
    job.nextRow.store(0);
    // An image resampled onto itself is read while it is written, pixel after pixel: it
    // stays on the caller's thread.
    int count = destination == source.getImageData() ? 1 : threads;
    count = count < kThreadLimit ? count : kThreadLimit;
    count = count < height ? count : height;
    if (count <= 1) {
        job.blockRows = height;
        resampleJob(job);
        return;
    }
    // Blocks of a few rows, several per thread, so that a thread slowed by others on the
    // machine takes fewer of them.
    int const blocks = count * 8;
    job.blockRows = height / blocks < 1 ? 1 : height / blocks;
    std::fegetenv(&job.environment);
    PL_Thread* workers[kThreadLimit];
    int started = 0;
    for (; started < count - 1; ++started) {
        // A worker's resampling needs about 128 KB of stack (the sampler's row walk and kernels),
        // and it asks for kResampleStack, 256 KB: a thread of the system's default size may have
        // less (the default of a Windows thread is the program's own stack size, which a host
        // may link small; some C libraries give threads 128 KB).
        workers[started] = PL_startThread(runWorker, &job, kResampleStack);
        // Without a thread the rows are shared among those that started, the caller's too.
        if (workers[started] == nullptr)
            break;
    }
    resampleJob(job);
    for (int i = 0; i < started; ++i)
        PL_joinThread(workers[i]);
}

void resample(
    G_Color* destination, int width, int height, G_Image const& source, float density, AreaPath path, int threads)
{
    // The job's size is judged first: asking the system for its processors costs microseconds,
    // which a job that stays on one thread need not pay.
    int count = resampleThreads(width, height, source, density, kThreadLimit);
    if (count <= 1) {
        resampleOnThreads(destination, width, height, source, density, path, 1);
        return;
    }
    int const setting = G_Image::getThreadCount();
    int const allowed = threads <= 0 ? setting : threads;
    count = count < allowed ? count : allowed;
    // The caller's thread is not the budget's: it works in any case. The budget is the
    // setting's count of threads less the caller's, so that one rescaling alone takes what
    // it always took.
    Workers const workers(count - 1, setting - 1);
    resampleOnThreads(destination, width, height, source, density, path, workers.count() + 1);
}

int rescaleWorkersRunning()
{
    return workersRunning.load();
}

int rescaleWorkersPeak()
{
    return workersPeak.load();
}

void resetRescaleWorkersPeak()
{
    workersPeak.store(workersRunning.load());
}

} // namespace gi

void G_Image::copy(int destinationX, int destinationY, G_Image* source, int sourceX, int sourceY, int width, int height)
{
    // The caller keeps both rectangles inside their images; nothing is clipped. A rectangle
    // without rows or columns, or an image without pixels, copies nothing: a negative width
    // would otherwise become a huge byte count.
    if (source == nullptr || width <= 0 || height <= 0 || m_pImageData == nullptr || source->m_pImageData == nullptr)
        return;
    std::ptrdiff_t const destinationStride = m_iWidth;
    std::ptrdiff_t const sourceStride = source->m_iWidth;
    G_Color* to = m_pImageData + static_cast<std::ptrdiff_t>(destinationY) * destinationStride + destinationX;
    G_Color const* from = source->m_pImageData + static_cast<std::ptrdiff_t>(sourceY) * sourceStride + sourceX;
    // A row of 2^30 pixels or more has more bytes than one R_Memory::copy can count.
    std::size_t const rowBytes = static_cast<std::size_t>(width) * sizeof(G_Color);
    if (source != this) {
        for (int row = 0; row < height; ++row, to += destinationStride, from += sourceStride)
            gi::copyBytes(to, from, rowBytes);
        return;
    }
    // Within one image the two rectangles may overlap. The copy then behaves as if the
    // source rectangle were taken aside first: rows are moved from the far end when the
    // destination lies after the source, and each row is moved as a whole. Rectangles that
    // do not overlap get the same bytes as a plain row-by-row copy.
    if (to > from) {
        to += (static_cast<std::ptrdiff_t>(height) - 1) * destinationStride;
        from += (static_cast<std::ptrdiff_t>(height) - 1) * sourceStride;
        for (int row = 0; row < height; ++row, to -= destinationStride, from -= sourceStride)
            std::memmove(to, from, rowBytes);
    } else {
        for (int row = 0; row < height; ++row, to += destinationStride, from += sourceStride)
            std::memmove(to, from, rowBytes);
    }
}

void G_Image::copyWithScale(G_Image* source, float density)
{
    // Without a source there is nothing to sample; the image is left as it is.
    if (source == nullptr)
        return;
    m_bAlphaChannel = source->m_bAlphaChannel;
    // An image resampled onto itself is read while it is written, pixel after pixel, as the
    // per-pixel rule has it: no copy is taken, so nothing is allocated and nothing can fail.
    gi::resample(m_pImageData, m_iWidth, m_iHeight, *source, density);
}

G_Image::G_Image(G_Image& source, unsigned int width, unsigned int height, float density)
{
    initializeMembers();
    construct(source, width, height, density);
}

void G_Image::construct(G_Image& source, unsigned int width, unsigned int height, float density)
{
    if (&source == this)
        return;
    destruct();
    m_bConstructed = true;
    if (source.m_pImageData == nullptr)
        return;
    // A size beyond the pixel count is refused before anything is allocated; the image then
    // stays constructed and empty. Every pixel is written by the resampling, so the array is
    // not filled with opaque black first.
    int const count = gi::limitedPixelCount(width, height);
    m_pImageData = gi::allocateImageDataUnfilled(count);
    m_iWidth = static_cast<int>(width);
    m_iHeight = static_cast<int>(height);
    copyWithScale(&source, density);
}
