#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovu {

// One executable or shared object mapped into this process, as a crash report names it.
struct BinaryImage {
    std::string path;
    std::string name;              // the file name of `path`
    std::string buildID;           // the GNU build id in lower-case hex, as `readelf -n` prints it; empty if none
    std::uintptr_t loadBias = 0;   // added to the file's addresses to get addresses in memory
    std::uintptr_t textStart = 0;  // the executable segments, in memory: [textStart, textEnd)
    std::uintptr_t textEnd = 0;

    bool contains(std::uintptr_t address) const { return address >= textStart && address < textEnd; }

    // Every image mapped right now, the main executable first.
    static std::vector<BinaryImage> loaded();
};

}  // namespace tovu
