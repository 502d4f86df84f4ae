/*
 * Opens the three FFmpeg libraries with dlopen and fills a table of function pointers from the
 * macro list in the header. The result of the first call, success or failure, is kept for the
 * process, so a failed load is not tried again.
 */
#include "audio_recorder/capture/ffmpeg_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace quor::audio {
namespace {

// The sonames of the versions compiled against: an ABI break is a new major.
const char* const kAvutil = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
const char* const kAvcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
const char* const kAvformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

struct Loaded {
  Ffmpeg functions;
  std::string error;
  bool ok = false;
};

void* open_library(const char* soname, std::string& error) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = std::string(soname) + " is not available" + (why != nullptr ? std::string(": ") + why : std::string());
  }
  return handle;
}

Loaded load() {
  Loaded out;
  // Libraries stay open for the life of the process.
  void* avutil = open_library(kAvutil, out.error);
  // Opened in dependency order; a failure skips the rest, so `error` keeps the reason of the
  // library that failed.
  void* avcodec = avutil != nullptr ? open_library(kAvcodec, out.error) : nullptr;
  void* avformat = avcodec != nullptr ? open_library(kAvformat, out.error) : nullptr;
  if (avformat == nullptr) return out;
// Expands once per list entry. For (avutil, av_free) it looks up "av_free", casts it to the type
// declared in FFmpeg's header, and on null leaves load() with "av_free is missing from libavutil"
// and `ok` still false.
#define QUOR_FFMPEG_LOAD(library, name)                                              \
  out.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  if (out.functions.name == nullptr) {                                               \
    out.error = #name " is missing from lib" #library;                               \
    return out;                                                                      \
  }
  QUOR_FFMPEG_FUNCTIONS(QUOR_FFMPEG_LOAD)
#undef QUOR_FFMPEG_LOAD
  out.ok = true;
  return out;
}

}  // namespace

const Ffmpeg* ffmpeg(std::string* error) {
  static std::once_flag once;
  static Loaded loaded;
  // Concurrent first callers wait here for the one load.
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok) {
    if (error != nullptr) *error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace quor::audio
