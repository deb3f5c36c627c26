#pragma once
// A model's texture images as a folder of picture files, and back.
//
// Every file is named <MISC>-<IMAGE>.png (or .dds): MISC is the texture's
// position in the misc list, IMAGE the image's key (texture::ImageKey): its
// name when that is unique in its FSH and safe in a file name, else its
// position from 1. Both are what the commands take as MISC and IMAGE.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/crp_file.h"
#include "texture/fsh.h"

// The misc entry at a 1-based position when it is a texture with image data.
const CEntry* TextureEntryAt(const CCRPFile& doc, int32_t misc);
// The file name of one image of the texture at misc position `misc`.
std::string TextureFileName(int32_t misc, const texture::FshFile& file, size_t image, bool dds);

struct TextureFolderExport {
  size_t written = 0;
  std::vector<std::string> skipped;  // one line per texture or image that could not be decoded
  // "12 pictures → DIR/".
  std::string Summary(const std::string& dir) const;
};
// Writes every image of every texture into dir (made when missing): PNG, or
// with ddsForBlocks the DXT images as DDS files holding their blocks as they
// are. The images are decoded and encoded on all cores, all of them before the
// first file is written.
TextureFolderExport ExportTextureFolder(const CCRPFile& doc, const std::string& dir, bool ddsForBlocks);

// What importing a folder would do, worked out before anything changes.
struct TextureFolderImport {
  struct Change {
    int32_t misc = 0;
    std::vector<uint8_t> blob;  // the texture's new bytes
  };
  std::vector<Change> changes;  // the textures whose bytes change, in misc order
  // One per picture file taken, changed or not, in the order of the images:
  // "6-tyre.png: 64 × 64 → 32 × 32", "5-body.png: unchanged".
  std::vector<std::string> lines;
  size_t files = 0;      // picture files taken
  size_t unchanged = 0;  // images whose pictures were as they are
  // "3 files: 1 image changed, 2 unchanged."
  std::string Summary() const;
};
// Reads every file in dir whose name has the form above into its image.
// Other files are ignored. A name that matches no image, two files for one
// image, a name of that form that is no regular file (a folder, a FIFO, a
// device, a link that points nowhere or loops), or a file that cannot be read
// or does not fit its image refuses the whole folder (BrindleError naming the
// file); the document is not touched.
TextureFolderImport PlanTextureFolderImport(const CCRPFile& doc, const std::string& dir,
                                            const texture::ReplaceOptions& options = {});
// Puts the planned bytes into the document's texture entries.
void ApplyTextureFolderImport(CCRPFile& doc, TextureFolderImport& plan);
