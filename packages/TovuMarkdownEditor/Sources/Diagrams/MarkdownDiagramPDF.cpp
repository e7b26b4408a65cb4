// The diagram store's PDF export: a private folder per file and a page drawn by Qt's PDF writer.
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"

#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuUI/Graphics/QPainterContext.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace tovu {

namespace {

constexpr double margin = 24;

// The folders this process made, removed when it ends.
struct MadeFolders {
    // Guards both members below; makeFolder holds it from the sweep until the new folder is
    // recorded.
    std::mutex mutex;
    std::vector<std::filesystem::path> folders;
    bool swept = false;
};

MadeFolders* madeFolders = nullptr;  // made once, never freed: the exit handler reads it

// Runs at normal process exit. Errors are ignored folder by folder, so one that cannot be removed
// does not keep the others.
void removeMadeFolders() {
    std::lock_guard lock(madeFolders->mutex);
    std::error_code ignored;
    for (const auto& folder : madeFolders->folders) std::filesystem::remove_all(folder, ignored);
}

MadeFolders& made() {
    // A function-local static is initialised once even when threads race, so there is one list and
    // one exit handler, and the handler is registered only after the list exists.
    static const bool registered = [] {
        madeFolders = new MadeFolders();
        std::atexit(removeMadeFolders);
        return true;
    }();
    (void)registered;
    return *madeFolders;
}

std::filesystem::path base() {
    // An unset or empty variable, or one that names no directory, falls through to the temporary
    // directory.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code error;
        if (std::filesystem::is_directory(runtime, error)) return runtime;
    }
    return platform::temporaryDirectory();
}

// Folders left by processes that did not end cleanly, once they are a day old.
void sweepStale(const std::filesystem::path& parent) {
    std::error_code error;
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        std::error_code entryError;
        // is_directory follows symlinks, so links are ruled out by a check of their own.
        if (!entry.is_directory(entryError) || entry.is_symlink(entryError)) continue;
        // A failed read yields the earliest possible time, which would count as stale, so the
        // error is checked as well.
        if (entry.last_write_time(entryError) < cutoff && !entryError)
            std::filesystem::remove_all(entry.path(), entryError);
    }
}

// A new private folder, recorded for removal at exit.
std::optional<std::filesystem::path> makeFolder() {
    const std::filesystem::path parent = base() / "Tovu Diagrams";
    // An existing parent is normal, as exports share it; what it is gets checked next.
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    // lstat looks at the entry itself, so a symlink in this place is refused, as is a folder of
    // another user.
    if (::lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    ::chmod(parent.c_str(), 0700);
    MadeFolders& folders = made();
    std::lock_guard lock(folders.mutex);
    // Marked under the lock, so the sweep runs once per process.
    if (!folders.swept) {
        folders.swept = true;
        sweepStale(parent);
    }
    const std::filesystem::path folder = parent / platform::Uuid::random().uuidString();
    // The name is a fresh UUID, so here an existing folder counts as a failure, unlike for the
    // parent.
    if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
    folders.folders.push_back(folder);
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> MarkdownDiagramStore::pdf(const Layout& layout, bool dark) {
    if (!layout.drawing || !(layout.size.width > 0) || !(layout.size.height > 0)) return std::nullopt;
    const auto folder = makeFolder();
    if (!folder) return std::nullopt;
    const double pageWidth = layout.size.width + 2 * margin, pageHeight = layout.size.height + 2 * margin;
    // The page is built in memory and goes to disk only once it is complete.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // one unit is one point
        writer.setPageSize(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Declared after the writer, so it is destroyed first; both are gone at the end of this
        // block, which completes the PDF before the buffer is read.
        QPainter painter;
        if (!painter.begin(&writer)) return std::nullopt;
        const ZezuTheme palette = theme(dark);
        // The theme must have a `zezu-bg` entry, since at throws without one; an entry that does
        // not resolve gives white.
        const ui::Color background = palette.paints.at("zezu-bg").resolve(palette).value_or(ui::Color::white());
        ui::QPainterContext context(painter, pageHeight);
        context.setFillColor(background.withAlpha(1));
        context.fill(ui::Rect{0, 0, pageWidth, pageHeight});
        context.saveState();
        // Moved before scaling, so the margin stays 24 points whatever the scale.
        context.translate(margin, margin);
        // The drawing's own size may differ from the size the renderer reported: fit it to the latter.
        const ZezuDrawing& drawing = *layout.drawing;
        if (drawing.width > 0 && drawing.height > 0)
            context.scale(layout.size.width / drawing.width, layout.size.height / drawing.height);
        drawing.draw(context, palette, ZezuFontCache::shared(), 1);
        context.restoreState();
    }
    buffer.close();
    const std::filesystem::path file = *folder / "Diagram.pdf";
    try {
        platform::writeFileAtomically(
            file, std::string_view(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size())), 0600);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return file;
}

}  // namespace tovu
