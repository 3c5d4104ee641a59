// What the image-file interface keeps in one place for the whole program,
// whether files are read by the loaded part or not at all: the console lock
// and the error type.
#include "imageio/image_file.h"

namespace prismora::imageio {

ImageError::~ImageError() = default;

std::shared_mutex& ConsoleLock() {
  static std::shared_mutex lock;
  return lock;
}

}  // namespace prismora::imageio
