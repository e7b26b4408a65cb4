/*
 * Reads a Notes library by copying its SQLite files into a temporary folder and querying the copy,
 * then answers lookups from memory. The constructor does all the database work in a fixed order:
 * it checks that the store opens, copies it, checks the schema, loads folders, then the notes that
 * need them, then attachments and scan pages. WorkingFolder and Database clean up through their
 * destructors, so a throw at any step still removes the copy. The lookups then match an exported
 * note by attachment, by title and finally by snippet. They share the notes_ vector, which the
 * other indexes point into by position, so its order must not change once they are built.
 */
#include "TovuCore/Import/AppleNotesLibrary.h"

#include "TovuCore/Import/AppleNotesMarkdown.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <variant>

namespace tovu {
namespace {

namespace fs = std::filesystem;
// Notes, folders, attachments and media are all rows of this one table, told apart by Z_ENT.
constexpr std::string_view objects = "ZICCLOUDSYNCINGOBJECT";

bool isPermissionErrno(int error) { return error == EACCES || error == EPERM; }

// One read-only SQLite connection, with exactly the calls the reading needs.
class Database {
public:
    // The empty alternative stands for NULL and also for blobs, which forEachRow does not read.
    struct Value {
        std::variant<std::monostate, std::int64_t, double, std::string> value;
    };
    // Columns are addressed by their position in the SELECT, and the index is not checked, so a
    // query and the code reading its rows must change together.
    struct Row {
        std::vector<Value> values;

        // The integer rule; a real that has no 64-bit integer value reads as absent.
        std::optional<std::int64_t> optionalInteger(std::size_t index) const {
            const auto& v = values[index].value;
            if (const auto* integer = std::get_if<std::int64_t>(&v)) return *integer;
            if (const auto* real = std::get_if<double>(&v)) {
                // The upper bound is 2^63, which is one more than the largest 64-bit integer,
                // hence >=, while -2^63 itself fits and is let through. Casting a value outside
                // this range, or a NaN, would be undefined behaviour.
                if (!std::isfinite(*real) || *real >= 9223372036854775808.0 || *real < -9223372036854775808.0)
                    return std::nullopt;
                // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
                return static_cast<std::int64_t>(*real);
            }
            return std::nullopt;
        }
        // Reads text, NULL and unrepresentable reals as 0, for columns where 0 and absent mean the
        // same. Where the difference matters, as with a folder's parent, optionalInteger is used.
        std::int64_t integer(std::size_t index) const {
            if (std::holds_alternative<std::string>(values[index].value)) return 0;
            return optionalInteger(index).value_or(0);
        }
        // Anything that is not text reads as an empty string, so a NULL title and an empty one
        // look alike to callers.
        std::string text(std::size_t index) const {
            const auto* text = std::get_if<std::string>(&values[index].value);
            return text ? *text : std::string();
        }
        // Accepts both numeric types because SQLite may store a whole number as an integer even
        // when its neighbours in the column are reals.
        std::optional<double> number(std::size_t index) const {
            const auto& v = values[index].value;
            if (const auto* integer = std::get_if<std::int64_t>(&v)) return static_cast<double>(*integer);
            if (const auto* real = std::get_if<double>(&v)) return *real;
            return std::nullopt;
        }
        std::optional<Date> date(std::size_t index) const {
            const auto seconds = number(index);
            if (!seconds) return std::nullopt;
            return Date::fromReferenceDate(*seconds);
        }
    };

    // SQLite can hand back a handle even when opening fails, and it has to be closed here because
    // the destructor does not run for a constructor that throws.
    explicit Database(const fs::path& file) {
        sqlite3* handle = nullptr;
        const int result = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
        if (result != SQLITE_OK || handle == nullptr) {
            if (handle != nullptr) sqlite3_close(handle);
            throw AppleNotesLibrary::Failure::unreadable("Could not open the Notes library");
        }
        handle_ = handle;
    }
    ~Database() { sqlite3_close(handle_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Holds the whole result in memory. Moving each row out is allowed because forEachRow clears
    // its row before filling it again.
    std::vector<Row> rows(const std::string& sql) {
        std::vector<Row> all;
        forEachRow(sql, [&](Row& row) { all.push_back(std::move(row)); });
        return all;
    }

    // The rows one at a time, without holding them all; the row may be taken apart.
    template <typename Visit>
    void forEachRow(const std::string& sql, Visit&& visit) {
        sqlite3_stmt* statement = nullptr;
        // SQLite reports success with a null statement for SQL that holds no command, so the null
        // check turns that into a failure too.
        if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || statement == nullptr) {
            // The message is copied before finalizing, since SQLite owns that text and later calls
            // on the connection may replace it.
            const std::string message = sqlite3_errmsg(handle_);
            sqlite3_finalize(statement);
            throw AppleNotesLibrary::Failure::unreadable(message);
        }
        int result = SQLITE_OK;
        // One row object is reused for all steps, so a visitor that wants to keep values must move
        // or copy them out before it returns.
        Row row;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            row.values.clear();
            const int count = sqlite3_column_count(statement);
            for (int column = 0; column < count; ++column) {
                Value value;
                switch (sqlite3_column_type(statement, column)) {
                    case SQLITE_TEXT:
                        // SQLite's text pointer is good only until the next step or finalize, so
                        // the bytes are copied into the value.
                        value.value =
                            std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
                        break;
                    case SQLITE_FLOAT:
                        value.value = sqlite3_column_double(statement, column);
                        break;
                    case SQLITE_INTEGER:
                        value.value = static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
                        break;
                    // NULL and blob columns still add an empty value, which keeps later columns at
                    // their expected positions.
                    default:
                        break;
                }
                row.values.push_back(std::move(value));
            }
            visit(row);
        }
        // The loop ends on any code but SQLITE_ROW. Only SQLITE_DONE means that all rows were
        // read; a damaged or locked database ends here with an error instead of a short result.
        if (result != SQLITE_DONE) {
            const std::string message = sqlite3_errmsg(handle_);
            sqlite3_finalize(statement);
            throw AppleNotesLibrary::Failure::unreadable(message);
        }
        sqlite3_finalize(statement);
    }

private:
    sqlite3* handle_ = nullptr;
};

// The private working folder, removed whatever happens.
class WorkingFolder {
public:
    WorkingFolder() : path_(platform::temporaryDirectory() / ("apple-notes-" + platform::Uuid::random().uuidString())) {
        // If mkdir fails, the constructor throws and the destructor does not run, so a folder that
        // already had this name is left alone.
        if (::mkdir(path_.c_str(), 0700) != 0) throw platform::FileError::fromErrno(errno, "create", path_);
    }
    ~WorkingFolder() {
        // The error code overload keeps a failed removal from throwing out of a destructor, which
        // would end the program during unwinding.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Opens a library file for reading without blocking: a named pipe would otherwise wait for a
// writer that never comes. Anything but a regular file (a pipe, a device such as /dev/zero behind
// a link in an unpacked archive) is refused as a library that cannot be opened. Answers the file
// and its size.
std::pair<platform::FileDescriptor, std::uint64_t> openLibraryFile(const fs::path& path) {
    // O_NOCTTY keeps a terminal device at this path from becoming the process's controlling
    // terminal before the file type is checked.
    platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // A failed open is returned as an empty descriptor instead of thrown, because callers look at
    // errno to tell a refused file from a missing one.
    if (!file) return {std::move(file), 0};
    struct stat status {};
    // The check is made on the open descriptor, not the path, so the file that was checked is the
    // one that gets read even if the path is replaced in between.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw AppleNotesLibrary::Failure::unreadable("Could not open the Notes library");
    return {std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

// Copies a file into a new 0600 file, no more than the size it had when opened; a permission
// error is notPermitted, others pass on.
void copyPrivately(const fs::path& from, const fs::path& to) {
    // Always throws, so the code after a call to it can rely on the descriptor or count being
    // good.
    const auto fail = [](int error, std::string_view action, const fs::path& path) {
        if (isPermissionErrno(error)) throw AppleNotesLibrary::Failure::notPermitted();
        throw platform::FileError::fromErrno(error, action, path, true);
    };
    const auto [source, size] = openLibraryFile(from);
    if (!source) fail(errno, "open", from);
    // O_EXCL makes the open fail if the target exists, so a copy never writes into or through
    // something already at that name.
    const platform::FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!target) fail(errno, "create", to);
    std::vector<char> buffer(1 << 20);
    // Counts up to the size measured at opening, so a file that keeps growing cannot extend the
    // copy. With 2.5 MiB, the reads ask for 1 MiB, 1 MiB and then 512 KiB.
    for (std::uint64_t copied = 0; copied < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - copied));
        const ssize_t got = ::read(source.get(), buffer.data(), want);
        // A signal interrupted the read before any data came; copied is unchanged, so the same
        // stretch is asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(errno, "read", from);
        // The source ended before its measured size, so the copy ends with what could be read.
        if (got == 0) return;
        if (const int error = target.writeAll(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            fail(error, "write", to);
        copied += static_cast<std::uint64_t>(got);
    }
}

// Tells whether a column name's remainder after its base is entirely numeric. Empty is false,
// because anyColumn tests the bare base name separately.
bool isNumericName(std::string_view rest) {
    if (rest.empty()) return false;
    // Numeric characters of any script: decode scalar by scalar.
    for (std::size_t at = 0; at < rest.size();) {
        UChar32 scalar = 0;
        int32_t offset = static_cast<int32_t>(at);
        // U8_NEXT moves offset past one whole character and gives a negative scalar for malformed
        // UTF-8, which the next line rejects.
        U8_NEXT(reinterpret_cast<const uint8_t*>(rest.data()), offset, static_cast<int32_t>(rest.size()), scalar);
        if (scalar < 0 || u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
        at = static_cast<std::size_t>(offset);
    }
    return true;
}

// Builds an SQL expression for a column that may carry a number after its name. With
// ZCREATIONDATE1 and ZCREATIONDATE3 present it gives "COALESCE(ZCREATIONDATE1, ZCREATIONDATE3)",
// the first non-null value in name order. The order is that of strings, so a suffix of 10 comes
// before 3.
std::string anyColumn(const std::set<std::string>& columns, std::string_view base) {
    std::vector<std::string> names;
    for (const auto& column : columns) {
        if (column == base ||
            (column.rfind(base, 0) == 0 && isNumericName(std::string_view(column).substr(base.size())))) {
            names.push_back(column);
        }
    }
    std::sort(names.begin(), names.end());
    // A literal NULL keeps the column's place in the SELECT, so the indexes after it stay right
    // and the value reads as absent.
    if (names.empty()) return "NULL";
    // SQLite's COALESCE needs at least two arguments, so a single name is returned bare.
    if (names.size() == 1) return names.front();
    std::string joined = "COALESCE(";
    for (std::size_t index = 0; index < names.size(); ++index) joined += (index > 0 ? ", " : "") + names[index];
    return joined + ")";
}

// Finds a page's image under Media/<identifier> in each account in turn, first directly in that
// folder and then one level down. The first regular file with the right name wins, and none is
// found when no account has one.
std::optional<fs::path> mediaFile(const std::string& identifier, const std::string& name,
                                  const std::vector<fs::path>& accounts) {
    // Both values come from the database and become parts of a path, so a slash in either is
    // refused: each must stay a single path component.
    if (identifier.empty() || name.empty() || identifier.find('/') != std::string::npos ||
        name.find('/') != std::string::npos || accounts.empty()) {
        return std::nullopt;
    }
    for (const auto& account : accounts) {
        const fs::path folder = account / "Media" / identifier;
        std::error_code error;
        // Only a regular file is a page: a pipe or a device in its place would hang or never end
        // the reading of it.
        if (fs::is_regular_file(folder / name, error)) return folder / name;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        // A folder that is missing or cannot be listed only rules out this account; the next one
        // is still tried.
        if (error) continue;
        // Sorts descending by name so that the subfolder with the highest name is tried first:
        // "2_B" comes before "1_A". The comparison is by characters, so "9_A" comes before "10_A".
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() > b.filename().string(); });
        for (const auto& entry : entries) {
            if (fs::is_regular_file(entry / name, error)) return entry / name;
        }
    }
    return std::nullopt;
}

}  // namespace

AppleNotesLibrary::Failure AppleNotesLibrary::Failure::notPermitted() {
    return Failure(FailureCode::notPermitted, "Tovu may not read the Notes library.");
}

// Without HOME the result is a path relative to the current directory.
std::filesystem::path AppleNotesLibrary::containerURL() {
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / "Library/Group Containers/group.com.apple.notes";
}

AppleNotesLibrary::~AppleNotesLibrary() = default;

AppleNotesLibrary::AppleNotesLibrary(const std::filesystem::path& container) {
    const fs::path store = container / "NoteStore.sqlite";
    {
        // Opening the store before anything is created lets a missing or refused library fail
        // without a working folder being made. A permission errno gives notPermitted, and any
        // other, such as that of a missing file, gives unreadable.
        platform::FileDescriptor descriptor = openLibraryFile(store).first;
        if (!descriptor && isPermissionErrno(errno)) throw Failure::notPermitted();
        if (!descriptor || ::close(descriptor.release()) != 0)
            throw Failure::unreadable("No Notes library in " + container.string());
    }
    // Must be declared before the database: destruction runs in reverse, so the connection closes
    // before its folder is removed.
    const WorkingFolder working;
    // In write-ahead mode, committed changes can still sit in the "-wal" file, so copying the main
    // file alone could miss recent notes. The copies keep their names because SQLite finds the
    // companions by adding these suffixes to the database's name.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path source = container / (std::string("NoteStore.sqlite") + suffix);
        std::error_code error;
        // The companion files need not exist, so an absent one is skipped.
        if (!fs::exists(source, error)) continue;
        copyPrivately(source, working.path() / source.filename());
    }
    Database database(working.path() / "NoteStore.sqlite");

    std::map<std::string, std::int64_t> entities;
    // Maps each entity name to its Z_ENT number. The numbers are looked up in each library, not
    // written into the queries as constants.
    for (const auto& row : database.rows("SELECT Z_ENT, Z_NAME FROM Z_PRIMARYKEY"))
        entities[row.text(1)] = row.integer(0);
    // Has to come before the lookups below, because operator[] would add a missing name with the
    // number 0 and the queries would then quietly select the wrong rows.
    for (const char* name : {"ICNote", "ICFolder", "ICAttachment", "ICMedia"}) {
        if (!entities.count(name)) throw Failure::unreadable("Unexpected Notes library");
    }
    const std::string note = std::to_string(entities["ICNote"]);
    const std::string folder = std::to_string(entities["ICFolder"]);
    const std::string attachment = std::to_string(entities["ICAttachment"]);
    const std::string media = std::to_string(entities["ICMedia"]);

    std::set<std::string> columns;
    // In the result of table_info, column 1 is the column's name.
    for (const auto& row : database.rows("PRAGMA table_info(ZICCLOUDSYNCINGOBJECT)")) columns.insert(row.text(1));
    // The queries below name these columns with no fallback, so a library lacking one is refused
    // here with a clear message instead of an SQL error later.
    for (const char* required :
         {"ZIDENTIFIER", "ZNOTE", "ZMEDIA", "ZPARENTATTACHMENT", "ZFILENAME", "ZFOLDER", "ZPARENT"}) {
        if (!columns.count(required)) throw Failure::unreadable("Unexpected Notes library");
    }
    // Picks the first listed name that the table has, so the order of the names is the order of
    // preference.
    const auto first = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
        for (const char* name : names) {
            if (columns.count(name)) return name;
        }
        return std::nullopt;
    };
    const auto noteTitle = first({"ZTITLE1", "ZTITLE"});
    const auto folderTitle = first({"ZTITLE2", "ZTITLE"});
    if (!noteTitle || !folderTitle) throw Failure::unreadable("Unexpected Notes library");
    // A constant takes the place of an optional column that is missing, so the query stays valid
    // and its columns keep their positions. COALESCE makes a NULL mark count as not deleted.
    const std::string deletion = columns.count("ZMARKEDFORDELETION") ? "COALESCE(ZMARKEDFORDELETION, 0)" : "0";
    const std::string folderType = columns.count("ZFOLDERTYPE") ? "COALESCE(ZFOLDERTYPE, 0)" : "0";
    const std::string snippet = columns.count("ZSNIPPET") ? "ZSNIPPET" : "NULL";

    struct Folder {
        std::string title;
        std::optional<std::int64_t> parent;
        bool isTrash = false;
    };
    std::map<std::int64_t, Folder> folders;
    std::string folderQuery = "SELECT Z_PK, ";
    folderQuery.append(*folderTitle).append(", ZPARENT, ").append(folderType).append(", ").append(deletion);
    folderQuery.append(" FROM ").append(objects).append(" WHERE Z_ENT = ").append(folder);
    for (const auto& row : database.rows(folderQuery)) {
        // A folder of type 1 or one marked as deleted counts as trash, and the walk below drops
        // each note whose chain of parents reaches it.
        folders[row.integer(0)] =
            Folder{row.text(1), row.optionalInteger(2), row.integer(3) == 1 || row.integer(4) != 0};
    }

    // The result columns are 0 key, 1 title, 2 snippet, 3 created, 4 modified, 5 folder and 6
    // deletion mark; the visitor depends on this order.
    database.forEachRow("SELECT Z_PK, " + *noteTitle + ", " + snippet + ", " + anyColumn(columns, "ZCREATIONDATE") +
                            ", " + anyColumn(columns, "ZMODIFICATIONDATE") + ", ZFOLDER, " + deletion + "\nFROM " +
                            std::string(objects) + " WHERE Z_ENT = " + note,
                        [&](Database::Row& row) {
                            if (row.integer(6) != 0) return;
                            std::vector<std::string> path;
                            bool trashed = false;
                            std::set<std::int64_t> visited;
                            // Climbs from the note's folder to the top, adding each title at the
                            // front: a note in C, inside B, inside A, gets the path A, B, C. A
                            // note without a folder gets an empty path, and a parent that is not
                            // among the folders ends the climb with the titles found so far.
                            for (auto key = row.optionalInteger(5); key;) {
                                // A folder seen before means the parents form a loop; stopping
                                // here keeps damaged data from making the climb endless.
                                if (!visited.insert(*key).second) break;
                                const auto found = folders.find(*key);
                                if (found == folders.end()) break;
                                if (found->second.isTrash) {
                                    trashed = true;
                                    break;
                                }
                                path.insert(path.begin(), found->second.title);
                                key = found->second.parent;
                            }
                            if (trashed) return;
                            notes_.push_back(Note{row.optionalInteger(0).value_or(0), row.text(1), row.text(2),
                                                  row.date(3), row.date(4), std::move(path)});
                        });
    // Built once notes_ is complete, since it stores positions. If a key occurred twice, emplace
    // would keep the first.
    for (std::size_t index = 0; index < notes_.size(); ++index) notesByKey_.emplace(notes_[index].key, index);

    for (const auto& row : database.rows("SELECT ZIDENTIFIER, ZNOTE FROM " + std::string(objects) +
                                         " WHERE Z_ENT = " + attachment + " AND ZNOTE IS NOT NULL")) {
        // Attachments of deleted or trashed notes are recorded too; note() passes over them
        // because their key is not in notesByKey_.
        noteKeyByAttachment_[row.text(0)] = row.integer(1);
    }

    std::vector<std::string> crop;
    // The order of the corners and axes fixes the order of the result columns, and through them
    // the order of the points in ScanPage::quad.
    for (const char* corner : {"TOPLEFT", "TOPRIGHT", "BOTTOMLEFT", "BOTTOMRIGHT"}) {
        for (const char* axis : {"X", "Y"}) crop.push_back(std::string("ZCROPPINGQUAD") + corner + axis);
    }
    // Without all eight crop columns no scan pages are collected, but the notes and attachments
    // already loaded remain usable.
    if (!std::all_of(crop.begin(), crop.end(), [&](const std::string& name) { return columns.count(name) > 0; }))
        return;
    std::string cropList;
    for (std::size_t index = 0; index < crop.size(); ++index)
        cropList += (index > 0 ? ", page." : "page.") + crop[index];
    // Joins the table to itself: a page is an attachment whose parent attachment is the scan and
    // whose media row names the image. The inner joins leave out pages lacking either one. The
    // ORDER BY matters, because pages are appended to their scan in the order the rows arrive.
    const auto pages =
        database.rows("SELECT scan.ZIDENTIFIER, media.ZIDENTIFIER, media.ZFILENAME, " + cropList + "\nFROM " +
                      std::string(objects) + " AS page\nJOIN " + std::string(objects) +
                      " AS scan ON scan.Z_PK = page.ZPARENTATTACHMENT AND scan.Z_ENT = " + attachment + "\nJOIN " +
                      std::string(objects) + " AS media ON media.Z_PK = page.ZMEDIA AND media.Z_ENT = " + media +
                      "\nWHERE page.Z_ENT = " + attachment + "\nORDER BY page.ZPARENTATTACHMENT, page.Z_PK");
    std::vector<fs::path> accounts;
    {
        std::error_code error;
        for (fs::directory_iterator it(container / "Accounts", error), end; !error && it != end; it.increment(error)) {
            accounts.push_back(it->path());
        }
        // A listing that breaks off is discarded whole, and with no accounts mediaFile finds no
        // image, so no page is kept.
        if (error) accounts.clear();
    }
    for (const auto& row : pages) {
        const auto image = mediaFile(row.text(1), row.text(2), accounts);
        if (!image) continue;
        std::vector<std::pair<double, double>> quad;
        bool complete = true;
        // Columns 3 to 10 hold four x and y pairs, read as 3 and 4, 5 and 6, 7 and 8, 9 and 10.
        // One coordinate that is not a number drops the whole page, so a stored quad has exactly
        // four points.
        for (std::size_t column = 3; column < 11; column += 2) {
            const auto x = row.number(column);
            const auto y = row.number(column + 1);
            if (!x || !y) {
                complete = false;
                break;
            }
            quad.emplace_back(*x, *y);
        }
        if (!complete) continue;
        scanPagesByAttachment_[row.text(0)].push_back(ScanPage{*image, std::move(quad)});
    }
}

// Fills the index on first use. call_once makes threads that arrive together wait for one of them
// to build it, after which the map is only read.
const std::unordered_multimap<std::string, std::size_t>& AppleNotesLibrary::notesByTitleKey() const {
    std::call_once(titleKeysMade_, [&] {
        for (std::size_t index = 0; index < notes_.size(); ++index) {
            // The key is normalized here and in notes() alike, so titles that differ only in
            // composed or decomposed accents still meet. Both places must derive it the same way.
            notesByTitleKey_.emplace(platform::nfc(AppleNotesMarkdown::matchKey(notes_[index].title)), index);
        }
    });
    return notesByTitleKey_;
}

std::vector<AppleNotesLibrary::Note> AppleNotesLibrary::notes(std::string_view titled) const {
    const std::string key = platform::nfc(AppleNotesMarkdown::matchKey(titled));
    // A title that leaves no key would otherwise match all other notes without one.
    if (key.empty()) return {};
    const auto [from, to] = notesByTitleKey().equal_range(key);
    std::vector<std::size_t> indexes;
    for (auto it = from; it != to; ++it) indexes.push_back(it->second);
    // The hash map promises no useful order among equal keys; sorting the positions gives the
    // notes back in the order they were loaded.
    std::sort(indexes.begin(), indexes.end());
    std::vector<Note> found;
    for (const std::size_t index : indexes) found.push_back(notes_[index]);
    return found;
}

// Finds the library note behind an exported one, going from the strongest evidence to the weakest:
// an attachment it owns, then a title held by one note alone, then the snippet among notes sharing
// that title. It answers none when the choice stays open.
std::optional<AppleNotesLibrary::Note> AppleNotesLibrary::note(
    std::string_view exportedTitle, std::string_view text,
    const std::vector<std::string>& attachmentIdentifiers) const {
    // The first identifier that leads to a loaded note decides, and the title and text are not
    // compared.
    for (const auto& identifier : attachmentIdentifiers) {
        const auto key = noteKeyByAttachment_.find(identifier);
        if (key == noteKeyByAttachment_.end()) continue;
        const auto found = notesByKey_.find(key->second);
        if (found != notesByKey_.end()) return notes_[found->second];
    }
    const auto candidates = notes(exportedTitle);
    if (candidates.empty()) return std::nullopt;
    // A title held by one note is enough; the text is used only to choose among several.
    if (candidates.size() == 1) return candidates.front();
    platform::RegexOptions options;
    // Lets ^ match at the start of each line, so markers are removed throughout the text and not
    // just at its beginning.
    options.anchorsMatchLines = true;
    options.timeLimit = std::chrono::seconds(30);
    std::string body(text);
    try {
        // Made once on first use and deliberately not destroyed, so a lookup still running while
        // the program exits does not meet a destroyed object. It turns "- [x] Milk" into " Milk".
        static const platform::Regex& taskMarkers = *new platform::Regex(R"(^\s*[-*+]\s+\[[ xX]\])", options);
        body = taskMarkers.replacingAll(text, "");
    } catch (const platform::RegexError&) {
        // Too long to scan: compared with its markers.
    }
    std::string bodyKey = AppleNotesMarkdown::matchKey(body);
    const std::string titleKey = AppleNotesMarkdown::matchKey(exportedTitle);
    // The exported text may open with the title, so it is cut off before the snippet is compared.
    // A body key of "tripspack" with the title key "trips" leaves "pack".
    if (bodyKey.rfind(titleKey, 0) == 0) bodyKey.erase(0, titleKey.size());
    std::optional<Note> match;
    for (const auto& candidate : candidates) {
        const std::string snippetKey = AppleNotesMarkdown::matchKey(candidate.snippet);
        // An empty snippet is a prefix of any text and would prove nothing, so that candidate is
        // passed over.
        if (snippetKey.empty() || bodyKey.rfind(snippetKey, 0) != 0) continue;
        // Two candidates fit equally well, so the answer is none rather than a guess that could
        // attach the wrong dates or folder.
        if (match) return std::nullopt;
        match = candidate;
    }
    return match;
}

// An unknown identifier gives an empty list, the same as a scan whose pages were all dropped while
// loading.
std::vector<AppleNotesLibrary::ScanPage> AppleNotesLibrary::scanPages(std::string_view forAttachment) const {
    const auto found = scanPagesByAttachment_.find(std::string(forAttachment));
    return found == scanPagesByAttachment_.end() ? std::vector<ScanPage>() : found->second;
}

}  // namespace tovu
