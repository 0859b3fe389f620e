// What the processor offers, for the units that choose a vector path at run time.
#pragma once

namespace gi {

// The x86 instruction-set extensions the library has vector paths for. AVX and AVX2 count
// only when the operating system also saves the wide registers on a thread switch.
enum class CpuFeature { Sse2, Ssse3, Sse41, Avx2 };

// True when the processor (and, for AVX2, the system) supports the extension; false on
// every processor that is not x86. Read once and kept; safe from any thread.
bool cpuHas(CpuFeature feature);

// With false, cpuHas answers false for every extension from then on, so that every unit
// chooses its portable path: tests and fuzz targets run the portable twins this way. A build
// with GIMAGE_PORTABLE defined answers false always and compiles no vector path at all.
// Like the library's other module-wide state it is not synchronised.
void setVectorPaths(bool enabled);

} // namespace gi
