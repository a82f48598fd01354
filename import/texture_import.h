#pragma once
// The import's textures: every scene image turned into a file image and a palette, exactly (a
// palette holds 256 colours and 129 alphas; with `quantize`, an image past that is reduced with
// libimagequant), and the textures in the numbers the export recorded (an editor may hand them
// back in another order).

#include <cstddef>
#include <vector>

#include "formats/model/model_writer.h"
#include "import/import_scene.h"

struct ImportedTextures {
  std::vector<WriterImage> images;
  std::vector<WriterPalette> palettes;  // one per image
  std::vector<WriterTexture> textures;
  std::vector<size_t> fileTexture;      // per scene texture, its file texture
};

// Refuses more images than the file's headers have room for, more than 255 textures, and an image
// past the palette without `quantize`.
ImportedTextures importTextures(const ImportScene& scene, bool quantize);
