// fuzz_seeds OUT: writes the starting corpora of the cache, project, list-file and catalog targets
// into OUT/<target>/, made with the program's own writers (the decoder corpus comes from the
// formats' encoders, make_seeds.sh).
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cache/storage.h"
#include "config/project.h"
#include "engine/dimage.h"
#include "engine/features.h"
#include "engine/imaging/bitmap.h"
#include "engine/signature.h"

using namespace sorvelin;
namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// For each precision level 0..3, fills a fresh cache through TStorage, then packs its three files
// into one fuzz_cache input.
void CacheSeeds(const fs::path& out) {
  const fs::path work = out / "cache-work";
  for (int level = 0; level < 4; ++level) {
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string base = (work / "Default").string();
    const int sample = SampleSizeForPrecision(level);
    std::string error;
    {
      auto storage = TStorage::Open(base, level, error);
      // A level whose storage fails to open gets no seed.
      if (!storage) continue;
      int seed = 1;
      for (const char* path : {"/p/a.jpg", "/p/b.jpg", "/p/c.png"}) {
        auto image = TDImage::Create(path, 1000, 130000000000000000ULL, sample);
        imaging::Bitmap bitmap(sample, sample);
        // The bytes depend on seed, so the three signatures differ; each row gets sample * 3
        // bytes.
        for (int y = 0; y < sample; ++y)
          for (int x = 0; x < sample * 3; ++x) bitmap.row(y)[x] = uint8_t((x + y * seed) & 255);
        image->FSignature->Build(bitmap);
        // This gives 101 x 51, 102 x 52 and 103 x 53 for seeds 1 to 3.
        image->FWidth = 100 + seed, image->FHeight = 50 + seed;
        image->FGradientHash[0] = {0x1234u + uint64_t(seed), 7};
        storage->StoreEntry(*image, sample, 0);
        // Only the second image also gets a variant-1 entry, so the index holds a key with two
        // variants.
        if (seed == 2) {
          *image->SignatureSlot(1) = std::make_unique<TSignature>(sample);
          (*image->SignatureSlot(1))->Build(bitmap);
          storage->StoreEntry(*image, sample, 1);
        }
        if (seed != 2) {
          // Features for two of the three, so that one rewrite can land between records.
          auto features = std::make_unique<TFeatures>();
          features->Width = 100, features->Height = 50;
          // Seed 1 gets 3 points and seed 3 gets 5, each point stored as two scaled coordinates.
          for (int k = 0; k < 2 + seed; ++k) {
            features->Points.push_back(uint16_t((10 + k) * TFeatures::kPointScale));
            features->Points.push_back(uint16_t((5 + k) * TFeatures::kPointScale));
          }
          // Each point gets one block of kDescriptorBytes, all filled with the seed byte.
          features->Descriptors.assign(features->Points.size() / 2 * TFeatures::kDescriptorBytes,
                                       uint8_t(seed));
          features->ThumbWidth = 2, features->ThumbHeight = 1;
          features->Thumb = {uint8_t(seed), 9};
          image->FFeatures = std::move(features);
          storage->StoreFeaturesEntry(*image, sample);
        }
        ++seed;
      }
      storage->SaveHeader(error);
    }
    const std::string index = Slurp(CacheIndexPath(base, level));
    const std::string data = Slurp(CacheDataPath(base, level));
    const std::string features = Slurp(CacheFeaturesPath(base, level));
    // The level byte is followed by the index and data lengths, 4 bytes each, lowest byte first,
    // as fuzz_cache parses them. For example, 300 becomes 0x2C 0x01 0 0. The features file needs
    // no length because fuzz_cache takes the remainder.
    std::string seed(1, char(level));
    for (const uint32_t n : {uint32_t(index.size()), uint32_t(data.size())})
      for (int i = 0; i < 4; ++i) seed += char(n >> (8 * i));
    Put(out / "fuzz_cache" / ("level" + std::to_string(level)), seed + index + data + features);
  }
  fs::remove_all(work);
}

// The second document uses escaped quotes, ampersands and angle brackets, INT32_MIN and a file
// size above 32 bits.
void ProjectSeeds(const fs::path& out) {
  const std::string documents[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><CacheName>Default</CacheName><Folders>"
      "</Folders><SearchImages></SearchImages></Project>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project>"
      "<CacheName>My &quot;cache&quot; &amp; co</CacheName><G ID=\"1\">"
      "<I FS=\"5000000000\" W=\"640\" H=\"480\" FN=\"/p/Tom &amp; &quot;Jerry&quot; "
      "&lt;1&gt;'s.jpg\" C=\"2\" S=\"1\" CFD64=\"0,0\" FD64=\"-2147483648,30585796\" "
      "AFD64=\"-1,-1\" />"
      "<I FS=\"100\" W=\"1\" H=\"2\" FN=\"/p/b.jpg\" C=\"0\" S=\"0.949999988079071\" "
      "CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" /></G><G ID=\"2\">"
      "<I FS=\"100\" W=\"640\" H=\"480\" FN=\"/p/c.jpg\" C=\"1\" S=\"0.976000010967255\" "
      "CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" /></G>"
      "<Folders><Folder V=\"3\">/p/a&amp;b/</Folder><Folder V=\"-2147483648\">/q/</Folder>"
      "</Folders><SearchImages><SearchImage>/s/&lt;x&gt;.png</SearchImage></SearchImages>"
      "</Project>",
  };
  int i = 0;
  for (const std::string& doc : documents) {
    // A leading byte of 0 (even) makes fuzz_project encode the XML itself, while 1 (odd) passes
    // the already encoded file through as it lies on disk.
    Put(out / "fuzz_project" / ("doc" + std::to_string(i)), std::string(1, '\0') + doc);
    Put(out / "fuzz_project" / ("file" + std::to_string(i)), "\1" + EncodeProjectFile(doc));
    ++i;
  }
}

void ListSeeds(const fs::path& out) {
  // The Unix seed has a blank line and a path with spaces around it and inside it.
  Put(out / "fuzz_image_list" / "unix", "/p/a.jpg\n/p/b.png\n\n  /p/c d.gif  \n");
  // The Windows seed starts with a UTF-8 byte-order mark and uses CRLF line ends.
  Put(out / "fuzz_image_list" / "windows",
      "\xef\xbb\xbf"
      "C:\\p\\a.jpg\r\nC:\\p\\b.png\r\n");
  std::u16string wide = u"\ufeff/p/\u00e9.jpg\r\n/p/b.png\r\n";
  // The UTF-16 text is written as raw code units in the host's byte order, two bytes each.
  Put(out / "fuzz_image_list" / "utf16",
      std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
}

void CatalogSeeds(const fs::path& out) {
  const fs::path path = out / "fuzz_lightroom" / "catalog";
  fs::create_directories(path.parent_path());
  // A leftover catalog is removed first, because sqlite3_open would otherwise reopen and extend
  // it.
  fs::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return;
  // Edge rows: root 2 has a NULL path, file 2 a NULL extension, and images 1 and 4 share root file
  // 1. The 512-byte page keeps the seed small.
  sqlite3_exec(db,
               "PRAGMA page_size=512;"
               "CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);"
               "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, "
               "pathFromRoot);"
               "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, "
               "extension);"
               "CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, rootFile, touchCount);"
               "INSERT INTO AgLibraryRootFolder VALUES (1, '/photos/'), (2, NULL);"
               "INSERT INTO AgLibraryFolder VALUES (1, 1, '2020/'), (2, 2, 'x/');"
               "INSERT INTO AgLibraryFile VALUES (1, 1, 'a', 'jpg'), (2, 1, 'b', NULL), "
               "(3, 2, 'c', 'png');"
               "INSERT INTO Adobe_images VALUES (1, 1, 0), (2, 2, 1), (3, 3, 0), (4, 1, 0);",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

// Any argument count other than one output folder prints the usage and exits with status 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
    return 2;
  }
  const fs::path out = argv[1];
  CacheSeeds(out);
  ProjectSeeds(out);
  ListSeeds(out);
  CatalogSeeds(out);
  return 0;
}
