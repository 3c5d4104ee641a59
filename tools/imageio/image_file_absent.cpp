// Image files in a build without OpenImageIO: the interface stays, every
// call reports that this build has no image files.
#include "imageio/image_file.h"

namespace prismora::imageio {
namespace {

// Every stub that reads, writes or checks a file throws this one ImageError, so callers meet
// missing support as any other file error.
[[noreturn]] void Unavailable() {
  throw ImageError("this build of prismora has no image file support (built without OpenImageIO)");
}

}  // namespace

// Lets callers learn of the missing support without catching a throw.
bool HaveImageFiles() { return false; }

// Thread settings are accepted and ignored, as no format library is present.
void SetFileThreads(int) {}

Image ReadImage(const std::filesystem::path&, std::optional<Depth>, InputAlpha) { Unavailable(); }
ImageMetadata ReadImage(const std::filesystem::path&, std::optional<Depth>,
                        const PixelDestination&, InputAlpha) {
  Unavailable();
}
ImageSize ReadImageSize(const std::filesystem::path&) { Unavailable(); }
// Returns false instead of throwing; a later read of the same file still throws.
bool ReadsAsMovie(const std::filesystem::path&) { return false; }
void CheckWritableFormat(const std::filesystem::path&, std::optional<Depth>) { Unavailable(); }
void CheckCompression(const std::filesystem::path&, const std::string&) { Unavailable(); }
void WriteImage(const std::filesystem::path&, const Raster&, const ImageMetadata&) {
  Unavailable();
}
void WriteImage(const std::filesystem::path&, const RasterView&, const ImageMetadata&) {
  Unavailable();
}
void WriteImage(PendingFile&, const RasterView&, const ImageMetadata&, const RowsWanted&) {
  Unavailable();
}

}  // namespace prismora::imageio
