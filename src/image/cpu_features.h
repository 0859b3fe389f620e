// What the processor offers, for the units that choose a vector path at run time.
#pragma once

namespace gi {

// The x86 instruction-set extensions the library has vector paths for. AVX and AVX2 count
// only when the operating system also saves the wide registers on a thread switch.
enum class CpuFeature { Ssse3, Sse41, Avx2 };

// True when the processor (and, for AVX2, the system) supports the extension; false on
// every processor that is not x86. Read once and kept; safe from any thread.
bool cpuHas(CpuFeature feature);

} // namespace gi
