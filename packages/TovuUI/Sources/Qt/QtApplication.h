#pragma once

#include <QApplication>

#include <memory>

namespace tovu::ui {

// How every program of the tree starts Qt, so that none forgets a part of it: the application
// object, the general pasteboard made the system clipboard, so that copy, cut, paste and drags of
// our views reach other programs, and Qt kept from starting a D-Bus session bus of its own where
// the session has none (DBUS_SESSION_BUS_ADDRESS unset: it is set to the standard socket,
// $XDG_RUNTIME_DIR/bus, so that Qt goes on without D-Bus when nothing listens there), and the C
// heap set to map blocks of 256 KiB and more on their own, so that the whole-text copies that
// saves and reads make go back to the system when freed.
//
// Contract: make exactly one, on the main thread, at the start of main(), before any view, and
// keep it until main() returns. Its end puts the general pasteboard back in memory before Qt's
// clipboard goes, so a late copy never reaches a clipboard that is gone.
class QtApplication {
public:
    // `name` becomes the application name when given; `argc` must outlive the object, as Qt asks.
    QtApplication(int& argc, char** argv, const char* name = nullptr);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    QApplication& application() { return *application_; }
    // Runs the event loop until the program quits; its exit code.
    int exec();

private:
    std::unique_ptr<QApplication> application_;
};

}  // namespace tovu::ui
