#include "TovuUI/Qt/QtApplication.h"

#include "TovuUI/Pasteboard/Pasteboard.h"
#include "TovuUI/Qt/QtClipboard.h"

#include <malloc.h>
#include <unistd.h>

namespace tovu::ui {

namespace {

// Where the session names no bus, Qt's D-Bus library looks at the session's standard socket and,
// when nothing listens there, starts a bus of its own under X11: Qt's D-Bus thread forks, and the
// child runs library code (it lists and closes its descriptors) before it executes dbus-launch.
// A fork copies only the forking thread, so a lock another thread held at that moment (the
// sanitizers' allocator takes one in every free) never comes free in the child, which then spins
// for ever; and a bus that is started outlives the program. Our programs never start a bus: they
// name the standard socket as the session's bus, which the library would have used anyway, and
// without one they go on without D-Bus. Programs they start inherit the same address.
void keepQtFromStartingASessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray folder = runtime.isEmpty() ? "/run/user/" + QByteArray::number(::getuid()) : runtime;
    // An address value keeps letters, digits and "-_/.*" as they are; every other byte is %XX.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder + "/bus").toPercentEncoding("/*", "~"));
}

// A window program copies a note's text whole, megabytes at a time, for each save (on worker
// threads) and each read. glibc raises its mapping threshold to the size of the first mapped block
// freed, so that every later copy is carved from a heap instead, and a thread's heap is seldom
// given back: a 10 MB note held hundreds of megabytes more after a few saves than while it was
// open. Blocks from 256 KiB up are mapped and returned to the system the moment they are freed.
void returnLargeBlocksWhenFreed() { mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

std::unique_ptr<QApplication> madeApplication(int& argc, char** argv) {
    returnLargeBlocksWhenFreed();
    keepQtFromStartingASessionBus();
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

QtApplication::QtApplication(int& argc, char** argv, const char* name) : application_(madeApplication(argc, argv)) {
    if (name) QApplication::setApplicationName(QString::fromUtf8(name));
    QtClipboardBackend::installOnGeneralPasteboard();
}

QtApplication::~QtApplication() {
    Pasteboard::general().setBackend(nullptr);
    application_.reset();
}

int QtApplication::exec() { return QApplication::exec(); }

}  // namespace tovu::ui
