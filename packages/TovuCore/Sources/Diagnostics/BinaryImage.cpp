/*
 * Lists the ELF images mapped into the process by having the dynamic loader call `collect` once
 * for each. Path, build id, load bias and executable range come from the loader's record and the
 * program headers in memory, so no image file is opened.
 */
#include "TovuCore/Diagnostics/BinaryImage.h"

#include "TovuPlatform/process/ProcessInfo.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <filesystem>

namespace tovu {

namespace {

// Rounds up to a multiple of four, as note names and descriptors are padded: 5 becomes 8, and 4
// stays 4.
constexpr std::size_t align4(std::size_t size) { return (size + 3) & ~std::size_t(3); }

// Finds the NT_GNU_BUILD_ID note in the image's PT_NOTE segments.
std::string buildID(const dl_phdr_info& info) {
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        // The loader gives the image's base as an address: the segment lies at that number.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const auto* cursor = reinterpret_cast<const unsigned char*>(info.dlpi_addr + header.p_vaddr);
        const unsigned char* end = cursor + header.p_memsz;
        while (cursor + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(cursor);
            const unsigned char* name = cursor + sizeof(ElfW(Nhdr));
            const unsigned char* descriptor = name + align4(note->n_namesz);
            const unsigned char* next = descriptor + align4(note->n_descsz);
            // The sizes come from the note itself, so its end is checked before the name or
            // descriptor is read. A note reaching past the segment ends the walk of this segment
            // only; later ones are still searched.
            if (next > end) {
                break;
            }
            // The length 4 counts the NUL after "GNU", and the comparison covers that byte too.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::equal(name, name + 4, reinterpret_cast<const unsigned char*>("GNU"))) {
                std::string text;
                for (std::size_t j = 0; j < note->n_descsz; ++j) {
                    // The high half comes first: the byte 0x3f gives "3f".
                    text += hex[descriptor[j] >> 4];
                    text += hex[descriptor[j] & 0xF];
                }
                return text;
            }
            cursor = next;
        }
    }
    return {};
}

int collect(dl_phdr_info* info, std::size_t, void* context) {
    auto& images = *static_cast<std::vector<BinaryImage>*>(context);
    BinaryImage image;
    // The loader names the main program "" (it is always reported first).
    image.path = (info->dlpi_name != nullptr && *info->dlpi_name != '\0') ? info->dlpi_name
                 : images.empty()                                         ? platform::ProcessInfo::executablePath()
                                                                          : std::string();
    image.name = std::filesystem::path(image.path).filename().string();
    image.buildID = buildID(*info);
    image.loadBias = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        const std::uintptr_t end = start + header.p_memsz;
        // An end of zero means no executable segment was seen yet; taking the minimum with the
        // initial zero would pin the start at zero. Segments 0x1000-0x3000 and 0x5000-0x6000 give
        // 0x1000-0x6000, gap included. An image without such a segment keeps 0 and 0 and contains
        // no address.
        image.textStart = image.textEnd == 0 ? start : std::min(image.textStart, start);
        image.textEnd = std::max(image.textEnd, end);
    }
    images.push_back(std::move(image));
    // Any other value would end the iteration before the remaining images.
    return 0;
}

}  // namespace

std::vector<BinaryImage> BinaryImage::loaded() {
    std::vector<BinaryImage> images;
    ::dl_iterate_phdr(collect, &images);
    return images;
}

}  // namespace tovu
