// The functions of image_file.h that need OpenImageIO, as the loaded module
// (prismora-images.so, built from image_file_oiio.cpp) hands them to the
// loader: one table, asked for by version, so that a module from another
// build is refused rather than called wrongly.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "imageio/image_file.h"

namespace prismora::imageio {

inline constexpr int kImageFileModuleVersion = 1;

struct ImageFileModule {
  int version;
  void (*set_file_threads)(int threads);
  Image (*read)(const std::filesystem::path&, std::optional<Depth>, InputAlpha);
  ImageMetadata (*read_into)(const std::filesystem::path&, std::optional<Depth>,
                             const PixelDestination&, InputAlpha);
  ImageSize (*read_size)(const std::filesystem::path&);
  bool (*reads_as_movie)(const std::filesystem::path&);
  void (*check_writable_format)(const std::filesystem::path&, std::optional<Depth>);
  void (*check_compression)(const std::filesystem::path&, const std::string&);
  void (*write_raster)(const std::filesystem::path&, const Raster&, const ImageMetadata&);
  void (*write_view)(const std::filesystem::path&, const RasterView&, const ImageMetadata&);
  void (*write_pending)(PendingFile&, const RasterView&, const ImageMetadata&,
                        const RowsWanted&);
};

// The module's one entry point.
inline constexpr char kImageFileModuleEntry[] = "PrismoraImageFileModule";
inline constexpr char kImageFileModuleName[] = "prismora-images.so";

}  // namespace prismora::imageio
