// What the host test's units share: the folder of the samples, reading a file, the
// fingerprint of an image, and the results compared with the reference of the Linux build.
#pragma once

#include <string>
#include <vector>

#include "G_Image.h"

namespace host {

// The folder the samples are read from (--samples, or the tree's samples/).
std::string const& samplesDir();

// The names of the files of samples/ that the library takes for images (by their ending),
// in byte order of their names.
std::vector<std::string> sampleNames();

// The bytes of a file; empty when there is none.
std::vector<char> readFile(std::string const& path);

// Everything a host can see of an image: constructed flag, size, alpha flag, and the
// length and FNV-1a fingerprint of its pixel bytes or of its raw DDS data.
std::string describe(G_Image const& image);

// FNV-1a over bytes, as the other tests fingerprint pixels.
std::string fingerprint(void const* bytes, std::size_t size);

// Records a result of this build under a name. The program compares every result with the
// reference file made by the Linux build, or writes that file (--write-reference).
void result(std::string const& name, std::string const& value);

} // namespace host
