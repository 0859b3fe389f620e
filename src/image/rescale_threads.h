// The process-wide budget of rescaling threads, as the tests see it.
#pragma once

namespace gi {

// The worker threads that rescalings have running now, in the whole process (the callers'
// own threads not counted). The budget keeps it at most G_Image::getThreadCount() - 1.
int rescaleWorkersRunning();

// The most workers running at once since the last reset, and the reset.
int rescaleWorkersPeak();
void resetRescaleWorkersPeak();

} // namespace gi
