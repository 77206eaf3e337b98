#pragma once
// Binary PNM, uncompressed BMP and Targa through stb_image: a fraction of ImageMagick's time for
// these simple layouts, and no leak per file as ImageMagick's PNM reader has. Only files stb reads
// the way the program shows them, and that hold every byte their header announces, are read here;
// the rest (ASCII and bilevel PNM, RLE bitmaps, short files) are declined and left to ImageMagick.
#include <string>

#include "engine/imaging/bitmap.h"
#include "engine/imaging/decoder.h"

namespace sorvelin::imaging {

enum class StbFormat { Pnm, Bmp, Tga };

enum class StbOutcome {
  Done,      // read: result (and out, unless info_only) filled
  Declined,  // not a file for stb: read it another way
  Failed,    // the file cannot be opened (result.status says how)
};

// Rows come out top to bottom and left to right whatever the file's origin; a large picture is
// reduced as for the other decoders.
StbOutcome ReadWithStb(const std::string& path, StbFormat format, const DecodeRequest& request,
                       bool info_only, Bitmap& out, DecodeResult& result);

}  // namespace sorvelin::imaging
