#pragma once

#include "TovuPlatform/libraries/LibraryLoading.h"
#include "TovuPlatform/modules/PdfModule.h"
#include "TovuPlatform/modules/PictureModule.h"

#include <filesystem>

// The media modules, the parts of the media adapters that call libraries through wide C++
// interfaces (libvips for pictures, poppler for PDF): each is a module of its own, opened by path
// when first used, so that a program loads those libraries, and the hundred they bring, only once
// it reads a picture or a PDF, not at every start. For the media adapters' own sources only.
//
// Contract:
// - A module is looked for beside the installed programs (lib/tovu next to their bin), else where
//   the build made it.
// - `pictureModule()` and `pdfModule()` load on first use from any thread and keep the module for
//   the rest of the process; they throw MediaLibraryError when it cannot be loaded, every later
//   call again. The PDF module's complaints about damaged files go to the log ("pdf", debug).
// - A module is refused, with MediaLibraryError naming its path and why, when it cannot be opened,
//   lacks its entry, or gives a table of another version than the adapters were built with.
namespace tovu::platform::detail {

const modules::PictureFunctions& pictureModule();
const modules::PdfFunctions& pdfModule();
// The same, or none when the module cannot be loaded (the reason logged once): for the adapters
// whose callers learn no more than that there is nothing.
const modules::PictureFunctions* availablePictureModule();
const modules::PdfFunctions* availablePdfModule();

// What the entry `entry` of the module at `path` gives, unchecked; for moduleTable.
const void* openModule(const std::filesystem::path& path, const char* entry);

// The table the module at `path` gives through its entry `entry`, as a module of `Table`'s
// version. Opens the module anew (dlopen counts): the loaders above call it once.
template <typename Table>
const Table& moduleTable(const std::filesystem::path& path, const char* entry) {
    const auto* table = static_cast<const Table*>(openModule(path, entry));
    if (table->version != Table::currentVersion)
        throw MediaLibraryError("The media module " + path.string() + " was built with another version of its table (" +
                                std::to_string(table->version) + ", not " + std::to_string(Table::currentVersion) +
                                ")");
    return *table;
}

}  // namespace tovu::platform::detail
