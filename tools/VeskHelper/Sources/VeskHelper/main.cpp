#include <unistd.h>

#include <cstring>
#include <iterator>

#include "VeskHelper/VeskHelper.h"

namespace {

// OpenBLAS starts a thread per core as soon as it is loaded, each reserving a 128 MiB buffer and
// spinning for ever when a memory limit refuses it. Our own pool spreads the work, so OpenBLAS
// must start none, and it reads that from its environment only. This runs before any library is
// initialised (C library included, which would put the original environment back): when the
// setting is missing, the program starts itself again with it, before any thread exists.
void keepBlasOnOneThread(int, char** argv, char** env) {
    static constexpr char setting[] = "OPENBLAS_NUM_THREADS=1";
    static constexpr std::size_t nameLength = sizeof("OPENBLAS_NUM_THREADS=") - 1;
    static char* changed[4096];
    std::size_t kept = 0;
    for (std::size_t i = 0; env[i] != nullptr; ++i) {
        if (std::strcmp(env[i], setting) == 0) {
            return;
        }
        if (std::strncmp(env[i], setting, nameLength) != 0) {
            if (kept + 2 >= std::size(changed)) {
                return;
            }
            changed[kept++] = env[i];
        }
    }
    changed[kept++] = const_cast<char*>(setting);
    changed[kept] = nullptr;
    ::execve("/proc/self/exe", argv, changed);
    // Without /proc the helper runs on as it was started.
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const beforeLibraries)(int, char**, char**) = keepBlasOnOneThread;

}  // namespace

// tovu-vesk answers JSON requests, one per line, on standard input and output.
int main() { return tovu::vesk::VeskHelper::main(); }
