// Image files through OpenImageIO, loaded on first use: the module
// prismora-images.so beside this library holds everything that calls
// OpenImageIO. Binding OpenImageIO and the format libraries it links costs a
// quarter of a second of processor time at start-up (most are bound at load,
// symbol by symbol), which a command that reads or writes no image file
// should not pay.
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "imageio/image_file.h"
#include "imageio/image_file_module.h"

namespace prismora::imageio {
namespace {

namespace fs = std::filesystem;

// The file threads last asked for (0: none yet), for a module loaded later.
std::atomic<int> g_file_threads{0};
std::atomic<const ImageFileModule*> g_module{nullptr};
std::mutex g_load_mutex;

fs::path ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return kImageFileModuleName;
  }
  return fs::path(info.dli_fname).parent_path() / kImageFileModuleName;
}

const ImageFileModule* Load() {
  const fs::path path = ModulePath();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    throw ImageError("image files cannot be read or written: cannot load " + path.string() +
                     (why != nullptr ? std::string(" (") + why + ")" : std::string()));
  }
  using Entry = const ImageFileModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(library, kImageFileModuleEntry));
  const ImageFileModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->version != kImageFileModuleVersion) {
    dlclose(library);
    throw ImageError("image files cannot be read or written: " + path.string() +
                     " is not this build's image module");
  }
  // Kept for the life of the process, as the functions it hands out are.
  if (const int threads = g_file_threads.load()) module->set_file_threads(threads);
  return module;
}

// Loaded once; a failed load is tried again by the next call.
const ImageFileModule& Module() {
  if (const ImageFileModule* module = g_module.load(std::memory_order_acquire)) return *module;
  std::lock_guard lock(g_load_mutex);
  if (g_module.load(std::memory_order_relaxed) == nullptr) {
    g_module.store(Load(), std::memory_order_release);
  }
  return *g_module.load(std::memory_order_relaxed);
}

}  // namespace

bool HaveImageFiles() { return true; }

void SetFileThreads(int threads) {
  std::lock_guard lock(g_load_mutex);
  g_file_threads.store(threads > 0 ? threads : 1);
  if (const ImageFileModule* module = g_module.load()) module->set_file_threads(threads);
}

Image ReadImage(const fs::path& path, std::optional<Depth> depth, InputAlpha alpha) {
  return Module().read(path, depth, alpha);
}

ImageMetadata ReadImage(const fs::path& path, std::optional<Depth> depth,
                        const PixelDestination& destination, InputAlpha alpha) {
  return Module().read_into(path, depth, destination, alpha);
}

ImageSize ReadImageSize(const fs::path& path) { return Module().read_size(path); }

bool ReadsAsMovie(const fs::path& path) { return Module().reads_as_movie(path); }

void CheckWritableFormat(const fs::path& path, std::optional<Depth> depth) {
  Module().check_writable_format(path, depth);
}

void CheckCompression(const fs::path& path, const std::string& compression) {
  Module().check_compression(path, compression);
}

void WriteImage(const fs::path& path, const Raster& raster, const ImageMetadata& metadata) {
  Module().write_raster(path, raster, metadata);
}

void WriteImage(const fs::path& path, const RasterView& pixels, const ImageMetadata& metadata) {
  Module().write_view(path, pixels, metadata);
}

void WriteImage(PendingFile& file, const RasterView& pixels, const ImageMetadata& metadata,
                const RowsWanted& wait_for_rows) {
  Module().write_pending(file, pixels, metadata, wait_for_rows);
}

}  // namespace prismora::imageio
