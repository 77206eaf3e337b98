#pragma once
// Runs a decode in the imaging helper process, for libraries that must not run inside the
// program: one whose symbols clash with another library's, or one that may crash, abort or hang
// on a damaged file. The child is killed when it overruns its time, and whatever it does, the
// caller gets a status: a crash, a kill or a malformed reply is a corrupt file.
#include <chrono>
#include <string>
#include <vector>

#include "engine/imaging/bitmap.h"
#include "engine/imaging/decoder.h"

namespace sorvelin::imaging {

// The helper executable: the SORVELIN_IMAGING_HELPER environment variable when set, else the
// first that exists of: beside the running program, ../libexec/sorvelin/ from it, and the build
// tree's copy. Empty when none is found.
const std::string& ImagingHelperPath();

// How long a decode of this file may take in the helper: a few seconds, more for large files.
std::chrono::milliseconds HelperTimeoutFor(const std::string& path);

// Address space the helper may use, set by the caller once the helper runs: a header announcing a
// huge picture makes it fail, not take the machine's memory. (Not in address-sanitizer builds,
// whose shadow memory needs terabytes of it.)
inline constexpr int64_t kHelperAddressSpace = int64_t{512} << 20;

// Runs the helper with args (the first names the family, e.g. "emf"); waits at most timeout.
// Unsupported when no helper executable is found. An Ok reply may carry no pixels (a size query).
// The reply's rows are taken in as they arrive, a large picture reduced for the request as the
// in-process decoders do.
DecodeResult RunImagingHelper(const std::vector<std::string>& args,
                              std::chrono::milliseconds timeout, Bitmap& out,
                              const DecodeRequest& request = DecodeRequest{});

}  // namespace sorvelin::imaging
