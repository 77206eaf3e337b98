#pragma once
// The file list of an Adobe Lightroom catalog (an SQLite database), for a scan of the files the
// catalog knows. The catalog is only ever read.
#include <string>

#include "engine/dvezere.h"

namespace sorvelin {

// Every file that has a folder, a root folder and an image record; its path is the root's absolute
// path, the folder's path below the root, the base name, "." and the extension, as stored.
inline constexpr const char* kCatalogQuery =
    "SELECT rf.absolutePath || fo.pathFromRoot || fi.baseName || '.' || fi.extension as fullName, "
    "ai.touchCount as touchCount\r\n"
    "from AgLibraryFile fi\r\n"
    "join AgLibraryFolder fo on fi.folder = fo.id_local\r\n"
    "join AgLibraryRootFolder rf on fo.rootFolder = rf.id_local\r\n"
    "join Adobe_images ai on fi.id_local = ai.rootFile\r\n"
    "order by 1";

inline constexpr const char* kCatalogErrorText =
    "Error opening database.\r\nThe database is in use - locked. Stop Lightroom and retry.";
inline constexpr const char* kCatalogTooFewFilesText = "The catalog contains less than 2 files.";
inline constexpr const char* kCatalogNoNameText = "Please select Lightroom catalog file name.";
inline constexpr const char* kCatalogMissingText = "Lightroom catalog file doesn't exist.";
inline constexpr const char* kLightroomReminderText =
    "After completing your move/delete operations, perform the following actions in order to "
    "refresh the missing entries:\r\n\r\n- Start Adobe Lightroom\r\n- Select all catalog "
    "folders\r\n- Select \"Synchronize Folder...\" from the popup menu";

using TCatalogFileList = std::set<std::string, PathLess>;

// Empties list, then fills it with the catalog's file paths (a path already listed is ignored; a
// row whose path is NULL gives an empty path). "/" separators become "\" only where "\" is the
// platform's separator. False with error empty when no such file exists; false with
// kCatalogErrorText when the catalog cannot be opened or queried (locked, not a database, another
// layout); the list is then empty. The catalog is opened read-only: no lock is taken for writing
// and no journal is created.
bool ReadCatalogFiles(const std::string& catalog, TCatalogFileList& list, std::string& error);

// The "Scan" button's check of the typed catalog path: the error text, empty when it may be read.
std::string CheckCatalogFileName(const std::string& text);

// The Lightroom command after its dialog: reads the catalog into the engine's FCatalogFiles and,
// when it lists at least 2 paths, sets FLightroomScan and returns true (the scan may start). A
// failed read empties FCatalogFiles; too few paths keep them; error then holds the text to show.
bool PrepareLightroomScan(const std::string& catalog, TDVezere& engine, std::string& error);

}  // namespace sorvelin
