#include "TovuShare/Host/ShareProgram.h"
#include "TovuUI/Qt/QtApplication.h"

#include <malloc.h>
#include <sqlite3.h>

int main(int argc, char** argv) {
    // Blocks of a quarter mebibyte and more are mapped on their own and given back when freed. By
    // default the allocator raises that threshold after the first large block is freed, and the
    // copies a long shared text goes through on its way to the note (request, capture, note text,
    // search document) then stay in the heap after their use: tens of mebibytes for a shared book.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // The search index keeps a large page cache for the notes application's searches; this
    // program writes one note and searches nothing, and a shared book's pages would otherwise all
    // stay in that cache while the note is indexed and after.
    sqlite3_soft_heap_limit64(4 * 1024 * 1024);
    tovu::ui::QtApplication app(argc, argv, "TovuShare");
    std::vector<std::string> arguments;
    for (const auto& argument : QApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
    return tovu::ShareProgram::run(arguments);
}
