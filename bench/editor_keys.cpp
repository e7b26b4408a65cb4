// What a user waits for at the keyboard, measured on a real X server: from a key event into the
// window (XTest) to the first pixels the key changed (XDamage on the window), in tovu-editor-window
// and in a plain Qt editor beside it (tovu-bench-editor-peer: QPlainTextEdit with a
// QSyntaxHighlighter colouring Markdown), both on one Xvfb, both pinned to the same two cores,
// keys alternated one by one between the two windows. Typing prose, typing inside a fenced code
// block and typing in a table's cell, each near the top of a 1 MB note, so that what follows the
// caret is the whole note; then the first paint of a 1 MB note and of a 10 MB single line, from
// starting the program to its window's first pixels, the two programs started in turn.
//
// Then what a long note costs: the resident memory of the two windows on a 1 MB and a 10 MB note,
// both saving half a second after the last key, at open, 30 s later and after 20 and 100 saves
// (ratios ours / peer), and the keys typed at the start of a 10 MB note from 1 s after it opened,
// while the open's work goes on, beside those typed once it settled.
//
// Each key case prints p50 and p99 in milliseconds for ours and the peer and the ratios peer / ours
// (above 1: ours is faster), and the pixels a key repainted. A last case measures the floor the
// same way: a Qt window that only draws each key's letter, in place of ours. Damage of at most 4 pixels' width is
// a caret's blink or move, not the key's text, and is not counted as the key's paint.
//
// It starts its own Xvfb; run build/ci/bench/bench_editor_keys. TOVU_BENCH_EDITOR_WINDOW=PROGRAM
// measures another build of the editor window in place of this one's (before and after a change).
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = tovu::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Four cores from a first one (11 unless TOVU_BENCH_FIRST_CORE says otherwise, so that two runs can
// share a machine): this program, then the two programs' shared pair, then the X server.
int firstCore() {
    const char* first = std::getenv("TOVU_BENCH_FIRST_CORE");
    return first ? std::atoi(first) : 11;
}
const int benchCore = firstCore();
const std::string programCores = std::to_string(benchCore + 1) + "," + std::to_string(benchCore + 2);
const std::string serverCore = std::to_string(benchCore + 3);
constexpr int keysPerProgram = 150;
constexpr int warmUpKeys = 6;
// A key's paint is over once its window has drawn nothing for this long.
constexpr auto quietAfterPaint = 40ms;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A child process run through execvp, its standard output written to a file.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const fs::path& output, const std::string& display) {
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::close(fd);
            }
            std::vector<char*> argv;
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    pid_t pid() const { return pid_; }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// An Xvfb of its own, on the display number it picked.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("taskset", "taskset", "-c", serverCore.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                     "1600x700x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number;
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The X connection the keys are sent on and the windows' damage read from.
class Server {
public:
    explicit Server(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) throw std::runtime_error("cannot open the display");
        // Damage asked of an input-only window, or of one gone already, is refused; not a fault.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error)) throw std::runtime_error("no XDamage");
        int major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &error, &error, &major, &minor)) throw std::runtime_error("no XTest");
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { XCloseDisplay(display_); }

    // What one damage rectangle or new top-level window was, and when it was read.
    struct Event {
        enum Kind { created, mapped, damaged } kind;
        Window window;
        int width = 0, height = 0;
        Clock::time_point at;
    };

    // Reads events until `handle` returns true or `deadline` passes; false on the deadline.
    bool readUntil(Clock::time_point deadline, const std::function<bool(const Event&)>& handle) {
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                const auto now = Clock::now();
                std::optional<Event> read;
                if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_)) {
                    // Watched from its start, so that its first paint is seen.
                    const Window window = event.xcreatewindow.window;
                    damage_[window] = XDamageCreate(display_, window, XDamageReportRawRectangles);
                    read = Event{Event::created, window, 0, 0, now};
                } else if (event.type == MapNotify) {
                    read = Event{Event::mapped, event.xmap.window, 0, 0, now};
                } else if (event.type == damageEvent_ + XDamageNotify) {
                    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                    read = Event{Event::damaged, damage.drawable, damage.area.width, damage.area.height, now};
                } else if (event.type == DestroyNotify) {
                    damage_.erase(event.xdestroywindow.window);
                }
                if (read && handle(*read)) return true;
            }
            const auto left = deadline - Clock::now();
            if (left <= 0s) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1,
                   static_cast<int>(std::max<long>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count())));
        }
    }

    // Waits until `window` has drawn nothing for `quiet` (at most `longest`).
    void waitQuiet(Window window, Clock::duration quiet, Clock::duration longest = 20s) {
        const auto end = Clock::now() + longest;
        for (;;) {
            const auto until = std::min(end, Clock::now() + quiet);
            const bool drew =
                readUntil(until, [&](const Event& e) { return e.kind == Event::damaged && e.window == window; });
            if (!drew || Clock::now() >= end) return;
        }
    }

    void focus(Window window) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    void move(Window window, int x) {
        XMoveWindow(display_, window, x, 0);
        XSync(display_, False);
    }

    void key(KeySym symbol, bool press) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), press ? True : False, CurrentTime);
    }
    void tap(KeySym symbol, std::optional<KeySym> modifier = std::nullopt) {
        if (modifier) key(*modifier, true);
        key(symbol, true);
        key(symbol, false);
        if (modifier) key(*modifier, false);
        XFlush(display_);
    }

    // A click at a point of the screen (ours is at the screen's top left).
    void click(int x, int y) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

private:
    Display* display_;
    int damageEvent_ = 0;
    std::map<Window, Damage> damage_;
};

// A program's window once it is mapped: started, its first map seen and "ready" printed.
struct Program {
    std::unique_ptr<Child> child;
    Window window = 0;
};

bool printedReady(const fs::path& output) {
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line == "ready") return true;
    return false;
}

Program start(Server& server, const std::string& display, const std::vector<std::string>& command,
              const fs::path& output, Clock::time_point* started = nullptr, Clock::time_point* firstPaint = nullptr) {
    std::vector<std::string> arguments{"taskset", "-c", programCores};
    arguments.insert(arguments.end(), command.begin(), command.end());
    Program program;
    if (started) *started = Clock::now();
    program.child = std::make_unique<Child>(arguments, output, display);
    std::vector<Window> created;
    const bool mapped = server.readUntil(Clock::now() + 120s, [&](const Server::Event& e) {
        if (e.kind == Server::Event::created) created.push_back(e.window);
        if (e.kind == Server::Event::mapped && std::find(created.begin(), created.end(), e.window) != created.end()) {
            program.window = e.window;
            return !firstPaint;
        }
        if (e.kind == Server::Event::damaged && program.window != 0 && e.window == program.window) {
            *firstPaint = e.at;
            return true;
        }
        return false;
    });
    if (!mapped) throw std::runtime_error(command.front() + " showed no window");
    const auto end = Clock::now() + 60s;
    while (!printedReady(output) && Clock::now() < end) std::this_thread::sleep_for(10ms);
    return program;
}

struct Sample {
    double firstMs = 0;
    double pixels = 0;
};

// One key into `window`, focused before the key and quiet since: its first paint, after which
// it waits for the window to be quiet again.
int linesSaying(const fs::path& output, std::string_view said) {
    std::ifstream in(output);
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        if (line == said) ++count;
    return count;
}

// A window that draws on its own (ours while it styles a long note after opening) paints before
// a key is even read, and may not be quiet again for seconds: given the program's output where it
// prints "edited" once a key changed its text, only a paint after that line counts as the key's,
// and what follows it is waited for `longestAfter` at most.
std::optional<Sample> timeKey(Server& server, Window window, KeySym symbol, const fs::path* printsEdits = nullptr,
                              Clock::duration longestAfter = 20s) {
    std::optional<Clock::time_point> first;
    double pixels = 0;
    const int editsBefore = printsEdits ? linesSaying(*printsEdits, "edited") : 0;
    const auto sent = Clock::now();
    server.tap(symbol);
    const bool painted = server.readUntil(sent + 5s, [&](const Server::Event& e) {
        if (e.kind != Server::Event::damaged || e.window != window || e.width <= 4) return false;
        if (printsEdits && linesSaying(*printsEdits, "edited") <= editsBefore) return false;
        first = e.at;
        pixels += double(e.width) * e.height;
        return true;
    });
    if (!painted) return std::nullopt;
    // The rest of the key's paint, and whatever the window does after it.
    const auto quiet = [&] {
        for (const auto end = Clock::now() + longestAfter; Clock::now() < end;) {
            const bool more = server.readUntil(Clock::now() + quietAfterPaint, [&](const Server::Event& e) {
                if (e.kind == Server::Event::damaged && e.window == window) {
                    pixels += double(e.width) * e.height;
                    return true;
                }
                return false;
            });
            if (!more) return;
        }
    };
    quiet();
    return Sample{milliseconds(*first - sent), pixels};
}

// A key tapped (with a modifier held), or a click at a point of the window when `symbol` is 0.
struct Step {
    KeySym symbol = 0;
    std::optional<KeySym> modifier;
    int x = 0, y = 0;
};
using Steps = std::vector<Step>;
Step press(KeySym symbol, std::optional<KeySym> modifier = std::nullopt) { return {symbol, modifier, 0, 0}; }
Step clickAt(int x, int y) { return {0, std::nullopt, x, y}; }

std::vector<std::string> oursCommand(const std::filesystem::path& note);

struct Case {
    std::string note;
    Steps oursCaret, peerCaret;  // what puts the caret in its place, from anywhere in the note
    std::string typed;
    // The program measured beside the peer: the editor window, or the floor.
    std::vector<std::string> (*ours)(const std::filesystem::path& note) = oursCommand;
};

// The notes and the programs' output, removed when the benchmark ends.
const fs::path& scratch() {
    static const bench::ScratchFolder folder("tovu-bench-editor-keys");
    return folder.path();
}

// TOVU_BENCH_EDITOR_WINDOW names another build of the editor window to measure in place of this
// one's, so that a change can be measured before and after in one way.
std::string editorWindowProgram() {
    const char* other = std::getenv("TOVU_BENCH_EDITOR_WINDOW");
    return other ? other : TOVU_EDITOR_WINDOW_PROGRAM;
}

std::vector<std::string> oursCommand(const fs::path& note) { return {editorWindowProgram(), "--edit", note.string()}; }
std::vector<std::string> peerCommand(const fs::path& note) { return {TOVU_EDITOR_PEER_PROGRAM, note.string()}; }
// Both save half a second after the last key, printing "saved".
std::vector<std::string> oursSavingCommand(const fs::path& note) {
    return {editorWindowProgram(), "--edit", note.string(), "--save-after", "0.5"};
}
std::vector<std::string> peerSavingCommand(const fs::path& note) {
    return {TOVU_EDITOR_PEER_PROGRAM, "--save-after", "0.5", note.string()};
}
std::vector<std::string> floorCommand(const fs::path& note) { return {TOVU_EDITOR_FLOOR_PROGRAM, note.string()}; }

fs::path writeNote(const std::string& side, const std::string& text) {
    const fs::path folder = scratch() / side;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "note.md", std::ios::binary) << text;
    return folder / "note.md";
}

// A megabyte of prose: headings, paragraphs with strong and emphasised words, inline code and
// links, list items.
std::string proseMegabyte() {
    static const char* words[] = {"the",   "framer",  "prints", "Monday", "groceries", "milk",
                                  "quiet", "meeting", "about",  "budget", "notes",     "review"};
    std::mt19937 random(3);
    std::string out;
    int line = 0;
    while (out.size() < 1000000) {
        if (line++ % 12 == 0) out += "## Section " + std::to_string(line) + "\n\n";
        if (random() % 4 == 0) out += "- ";
        const std::size_t length = 60 + random() % 400;
        const std::size_t start = out.size();
        while (out.size() - start < length) {
            const std::string word = words[random() % 12];
            switch (random() % 12) {
                case 0:
                    out += "**" + word + "**";
                    break;
                case 1:
                    out += "*" + word + "*";
                    break;
                case 2:
                    out += "`" + word + "()`";
                    break;
                case 3:
                    out += "[" + word + "](https://example.com/" + word + ")";
                    break;
                default:
                    out += word;
            }
            out += ' ';
        }
        out.back() = '.';
        out += "\n\n";
    }
    return out;
}

Steps downThenEnd(int lines) {
    Steps steps{press(XK_Home, XK_Control_L)};
    for (int i = 0; i < lines; ++i) steps.push_back(press(XK_Down));
    steps.push_back(press(XK_End));
    return steps;
}

Case proseCase() {
    return {"# Notes\n\nA short first paragraph to type at\n\n" + proseMegabyte(), downThenEnd(2), downThenEnd(2),
            "the quick brown fox jumps over the lazy dog "};
}

Case codeCase() {
    return {"# Notes\n\n```cpp\nint main() {\n    int total = 0;\n    return total;\n}\n```\n\n" + proseMegabyte(),
            downThenEnd(4), downThenEnd(4), "int value = total plus one "};
}

Case tableCase() {
    std::string table = "|";
    for (int c = 0; c < 10; ++c) table += " column " + std::to_string(c) + " |";
    table += "\n|";
    for (int c = 0; c < 10; ++c) table += "---|";
    table += "\n";
    for (int r = 0; r < 200; ++r) {
        table += "|";
        for (int c = 0; c < 10; ++c) table += " r" + std::to_string(r) + "c" + std::to_string(c) + " |";
        table += "\n";
    }
    // The caret in the first row's first cell, after its text: ours draws the table as a grid whose
    // cells take a click (its first row's first cell is at 92, 125 with the note scrolled to the
    // top); the peer shows the row as a line of text.
    Steps peer = downThenEnd(4);
    peer.back() = press(XK_Home);
    for (int i = 0; i < 6; ++i) peer.push_back(press(XK_Right));
    return {"# Notes\n\n" + table + "\n" + proseMegabyte(),
            {press(XK_Home, XK_Control_L), clickAt(92, 125)},
            peer,
            "abc def ghi "};
}

KeySym symbolOf(char c) { return c == ' ' ? XK_space : static_cast<KeySym>(XK_a + (c - 'a')); }

void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer,
            const std::string& unit) {
    const double o50 = bench::percentile(ours, 0.5), o99 = bench::percentile(ours, 0.99);
    const double p50 = bench::percentile(peer, 0.5), p99 = bench::percentile(peer, 0.99);
    state.counters["ours_p50_" + unit] = o50;
    state.counters["ours_p99_" + unit] = o99;
    state.counters["peer_p50_" + unit] = p50;
    state.counters["peer_p99_" + unit] = p99;
    state.counters["speedup_p50"] = o50 > 0 ? p50 / o50 : 0;
    state.counters["speedup_p99"] = o99 > 0 ? p99 / o99 : 0;
}

VirtualDisplay& display() {
    static VirtualDisplay server;
    return server;
}

void typeInto(benchmark::State& state, const Case& what, std::string_view name) {
    bench::pinToCores(benchCore, 1);
    Server server(display().name());
    const auto oursNote = writeNote("ours", what.note);
    const auto peerNote = writeNote("peer", what.note);
    Program ours = start(server, display().name(), what.ours(oursNote), scratch() / "ours.out");
    Program peer = start(server, display().name(), peerCommand(peerNote), scratch() / "peer.out");
    server.move(ours.window, 0);
    server.move(peer.window, 760);
    std::vector<double> oursMs, peerMs;
    double oursPixels = 0, peerPixels = 0;
    bool lost = false;
    // The open's work done (styling, layout) before the first key, as a user starts typing a
    // moment after the note is shown; then the caret to its place.
    for (Program* program : {&ours, &peer}) {
        server.focus(program->window);
        server.waitQuiet(program->window, 500ms, 60s);
        for (const Step& step : program == &ours ? what.oursCaret : what.peerCaret) {
            if (step.symbol != 0)
                server.tap(step.symbol, step.modifier);
            else
                server.click(step.x, step.y);
            server.waitQuiet(program->window, 60ms);
        }
        server.waitQuiet(program->window, 300ms);
    }
    for (auto _ : state) {
        bool oursFirst = true;
        for (int k = 0; k < keysPerProgram; ++k) {
            const KeySym symbol = symbolOf(what.typed[static_cast<std::size_t>(k) % what.typed.size()]);
            const auto one = [&](Program& program, std::vector<double>& samples, double& pixels) {
                server.focus(program.window);
                server.waitQuiet(program.window, quietAfterPaint);
                const auto sample = timeKey(server, program.window, symbol);
                if (!sample) {
                    lost = true;
                    return;
                }
                if (k < warmUpKeys) return;
                // TOVU_BENCH_KEYS=1 prints each key's time and pixels, to find what the slow ones did.
                if (std::getenv("TOVU_BENCH_KEYS"))
                    std::fprintf(stderr, "%s key %d: %.3f ms, %.0f pixels\n", &program == &ours ? "ours" : "peer", k,
                                 sample->firstMs, sample->pixels);
                samples.push_back(sample->firstMs);
                pixels += sample->pixels;
            };
            bench::alternately(
                oursFirst, [&] { one(ours, oursMs, oursPixels); }, [&] { one(peer, peerMs, peerPixels); });
        }
        state.SetIterationTime(bench::percentile(oursMs, 0.5) / 1e3);
    }
    if (lost) state.SkipWithError("a key painted nothing within 5 s");
    // Where the keys went can be looked at: TOVU_BENCH_SHOTS=FOLDER keeps the screen after each case.
    if (const char* shots = std::getenv("TOVU_BENCH_SHOTS")) {
        const std::string command = "import -display " + display().name() + " -window root '" +
                                    (fs::path(shots) / (std::string(name) + ".png")).string() + "'";
        [[maybe_unused]] const int status = std::system(command.c_str());
    }
    report(state, oursMs, peerMs, "ms");
    state.counters["ours_pixels_per_key"] = oursMs.empty() ? 0 : oursPixels / static_cast<double>(oursMs.size());
    state.counters["peer_pixels_per_key"] = peerMs.empty() ? 0 : peerPixels / static_cast<double>(peerMs.size());
    ours.child->stop();
    peer.child->stop();
}

// The floor under every key: "ours" is a Qt window that only draws the key's letter, typed into
// beside the peer in its prose note, keys alternated as in the other cases. A program's own work
// for a key is its time above this; 1.5 times the peer asks ours to stay within the peer's time
// divided by 1.5.
Case floorCase() {
    Case floor = proseCase();
    floor.oursCaret = {};
    floor.ours = floorCommand;
    return floor;
}

void KeyToPixelsProse(benchmark::State& state) { typeInto(state, proseCase(), "prose"); }
void KeyToPixelsFloor(benchmark::State& state) { typeInto(state, floorCase(), "floor"); }
void KeyToPixelsCodeBlock(benchmark::State& state) { typeInto(state, codeCase(), "code"); }
void KeyToPixelsTable(benchmark::State& state) { typeInto(state, tableCase(), "table"); }
BENCHMARK(KeyToPixelsProse)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyToPixelsCodeBlock)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyToPixelsTable)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyToPixelsFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// From starting the program to its window's first pixels, ours and the peer in turn.
void firstPaint(benchmark::State& state, const std::string& text) {
    bench::pinToCores(benchCore, 1);
    Server server(display().name());
    const auto oursNote = writeNote("ours", text);
    const auto peerNote = writeNote("peer", text);
    std::vector<double> oursMs, peerMs;
    const auto once = [&](const std::vector<std::string>& command, const fs::path& output,
                          std::vector<double>& samples) {
        Clock::time_point started, painted;
        Program program = start(server, display().name(), command, output, &started, &painted);
        samples.push_back(milliseconds(painted - started));
        program.child->stop();
    };
    const auto [oursTotal, peerTotal] = bench::timeAlternately(
        state,
        [&] {
            once(oursCommand(oursNote), scratch() / "ours.out", oursMs);
            return oursMs.back() / 1e3;
        },
        [&] {
            once(peerCommand(peerNote), scratch() / "peer.out", peerMs);
            return peerMs.back() / 1e3;
        });
    report(state, oursMs, peerMs, "ms");
    state.counters["speedup"] = peerTotal / oursTotal;
}

void FirstPaintMegabyte(benchmark::State& state) { firstPaint(state, proseMegabyte()); }
void FirstPaintTenMegabyteLine(benchmark::State& state) {
    std::string line;
    static const char* words[] = {"one", "quiet", "line", "of", "words", "that", "never", "ends"};
    for (std::size_t i = 0; line.size() < 10'000'000; ++i) {
        line += words[i % 8];
        line += ' ';
    }
    firstPaint(state, line);
}
BENCHMARK(FirstPaintMegabyte)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstPaintTenMegabyteLine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Ten times the megabyte of prose, as a long note grown over years would be.
std::string proseTenMegabytes() {
    const std::string one = proseMegabyte();
    std::string ten;
    ten.reserve(one.size() * 10);
    for (int i = 0; i < 10; ++i) ten += one;
    return ten;
}

// The resident megabytes of a process, from /proc: all of them ("VmRSS:"), or only those no file
// backs ("RssAnon:"), which leaves out the pages of the programs' libraries (ours link more).
double residentMegabytes(pid_t pid, std::string_view field = "VmRSS:") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) / 1024.0;
    return 0;
}

// What the editor window holds for a long note, beside the peer on the same note, both saving
// half a second after the last key: resident megabytes at open ("ready"), 30 s after it with no
// key pressed, and after 20 and 100 saves of one key each (keys alternated between the two, each
// key waited on until its save is written). Growth from 20 saves to 100 is what saving leaks.
void residentMemory(benchmark::State& state, const std::string& text) {
    bench::pinToCores(benchCore, 1);
    Server server(display().name());
    const auto oursNote = writeNote("ours", text);
    const auto peerNote = writeNote("peer", text);
    const fs::path oursOut = scratch() / "ours.out", peerOut = scratch() / "peer.out";
    std::map<std::string, double> ours, peer;
    bool lost = false;
    for (auto _ : state) {
        const auto measure = [](const Program& program, std::map<std::string, double>& held, const std::string& when) {
            held[when] = residentMegabytes(program.child->pid());
            held["anon_" + when] = residentMegabytes(program.child->pid(), "RssAnon:");
        };
        Program peerProgram = start(server, display().name(), peerSavingCommand(peerNote), peerOut);
        measure(peerProgram, peer, "open");
        Program oursProgram = start(server, display().name(), oursSavingCommand(oursNote), oursOut);
        const auto opened = Clock::now();
        measure(oursProgram, ours, "open");
        server.move(oursProgram.window, 0);
        server.move(peerProgram.window, 760);
        std::this_thread::sleep_until(opened + 30s);
        measure(oursProgram, ours, "30s");
        measure(peerProgram, peer, "30s");
        for (Program* program : {&oursProgram, &peerProgram}) {
            server.focus(program->window);
            server.tap(XK_Home, XK_Control_L);
            server.waitQuiet(program->window, 100ms);
        }
        bool oursFirst = true;
        for (int save = 1; save <= 100 && !lost; ++save) {
            const auto one = [&](Program& program, const fs::path& output, std::map<std::string, double>& held) {
                server.focus(program.window);
                server.tap(symbolOf("abcdefghij"[save % 10]));
                const auto end = Clock::now() + 60s;
                while (linesSaying(output, "saved") < save && Clock::now() < end) std::this_thread::sleep_for(20ms);
                if (linesSaying(output, "saved") < save) lost = true;
                if (save == 20 || save == 100) measure(program, held, std::to_string(save) + "saves");
            };
            bench::alternately(
                oursFirst, [&] { one(oursProgram, oursOut, ours); }, [&] { one(peerProgram, peerOut, peer); });
        }
        state.SetIterationTime(ours["100saves"]);
        oursProgram.child->stop();
        peerProgram.child->stop();
    }
    if (lost) state.SkipWithError("a save was not written within 60 s");
    for (const std::string when : {"open", "30s", "20saves", "100saves"}) {
        state.counters["ours_MB_" + when] = ours[when];
        state.counters["peer_MB_" + when] = peer[when];
        state.counters["oursOverPeer_" + when] = peer[when] > 0 ? ours[when] / peer[when] : 0;
        state.counters["ours_anon_MB_" + when] = ours["anon_" + when];
        state.counters["peer_anon_MB_" + when] = peer["anon_" + when];
    }
    state.counters["ours_MB_growth_20_to_100_saves"] = ours["100saves"] - ours["20saves"];
    state.counters["peer_MB_growth_20_to_100_saves"] = peer["100saves"] - peer["20saves"];
}

void ResidentMemoryMegabyte(benchmark::State& state) { residentMemory(state, proseMegabyte()); }
void ResidentMemoryTenMegabytes(benchmark::State& state) { residentMemory(state, proseTenMegabytes()); }
BENCHMARK(ResidentMemoryMegabyte)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ResidentMemoryTenMegabytes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Typing at the start of a 10 MB note as soon as it opens: from 1 s after "ready", a key every
// 250 ms into each window in turn for 20 s (whatever either does after opening runs meanwhile),
// then, once both have been quiet a while, as many keys again into the settled note; the note is
// opened anew for each iteration and the keys of all of them are pooled. Each key's time to its
// first pixels; p99 of the first keys over p99 of the settled ones tells how much the work after
// opening holds keys up.
void KeyToPixelsTenMegabyteStart(benchmark::State& state) {
    bench::pinToCores(benchCore, 1);
    Server server(display().name());
    const std::string text = proseTenMegabytes();
    std::map<std::string, std::vector<double>> ms;
    bool lost = false;
    for (auto _ : state) {
        // Each opening is a first one: the vault is new, so the index is built from nothing.
        const auto oursNote = writeNote("ours", text);
        const auto peerNote = writeNote("peer", text);
        Program peer = start(server, display().name(), peerSavingCommand(peerNote), scratch() / "peer.out");
        server.move(peer.window, 760);
        server.focus(peer.window);
        server.tap(XK_Home, XK_Control_L);
        server.waitQuiet(peer.window, 300ms, 60s);
        Program ours = start(server, display().name(), oursSavingCommand(oursNote), scratch() / "ours.out");
        const auto ready = Clock::now();
        server.move(ours.window, 0);
        std::this_thread::sleep_until(ready + 1s);
        server.focus(ours.window);
        server.tap(XK_Home, XK_Control_L);
        const auto phase = [&](const std::string& name, Clock::time_point until) {
            bool oursFirst = true;
            for (int k = 0; Clock::now() < until && !lost; ++k) {
                const KeySym symbol = symbolOf("the quick brown fox "[k % 20]);
                const auto one = [&](Program& program, const std::string& side) {
                    server.focus(program.window);
                    const fs::path oursOut = scratch() / "ours.out";
                    const auto sample =
                        timeKey(server, program.window, symbol, &program == &ours ? &oursOut : nullptr, 100ms);
                    if (!sample) {
                        lost = true;
                        return;
                    }
                    if (std::getenv("TOVU_BENCH_KEYS"))
                        std::fprintf(stderr, "%s %s key %d at %.1f s: %.3f ms\n", name.c_str(), side.c_str(), k,
                                     milliseconds(Clock::now() - ready) / 1e3, sample->firstMs);
                    ms[side + "_" + name].push_back(sample->firstMs);
                    std::this_thread::sleep_for(250ms);
                };
                bench::alternately(
                    oursFirst, [&] { one(ours, "ours"); }, [&] { one(peer, "peer"); });
            }
        };
        phase("opening", ready + 21s);
        // Settled: the open's work over (nothing drawn for a second), then the same number of keys.
        std::this_thread::sleep_until(ready + 30s);
        server.waitQuiet(ours.window, 1s, 60s);
        phase("settled", Clock::now() + 20s);
        if (const char* shots = std::getenv("TOVU_BENCH_SHOTS")) {
            const std::string command = "import -display " + display().name() + " -window root '" +
                                        (fs::path(shots) / "ten-megabyte-start.png").string() + "'";
            [[maybe_unused]] const int status = std::system(command.c_str());
        }
        ours.child->stop();
        peer.child->stop();
        state.SetIterationTime(bench::percentile(ms["ours_opening"], 0.99) / 1e3);
    }
    if (lost) state.SkipWithError("a key painted nothing within 5 s");
    for (const auto& [name, samples] : ms) {
        state.counters[name + "_p50_ms"] = bench::percentile(samples, 0.5);
        state.counters[name + "_p99_ms"] = bench::percentile(samples, 0.99);
        state.counters[name + "_keys"] = static_cast<double>(samples.size());
    }
    for (const char* side : {"ours", "peer"}) {
        const double settled = bench::percentile(ms[std::string(side) + "_settled"], 0.99);
        state.counters[std::string(side) + "_p99_opening_over_settled"] =
            settled > 0 ? bench::percentile(ms[std::string(side) + "_opening"], 0.99) / settled : 0;
    }
}
// Three openings, so that each phase has a hundred keys or more and its p99 is not just its
// slowest key.
BENCHMARK(KeyToPixelsTenMegabyteStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
