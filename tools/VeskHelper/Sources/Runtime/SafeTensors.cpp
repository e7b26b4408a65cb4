/*
 * Maps safetensors weight files, turns their JSON headers into checked views of tensor bytes, and
 * merges the files of a model folder into one lookup by name. A view points into its file's
 * mapping, so no weight is copied and a view must not be read after its owner is gone. Lengths,
 * shapes and byte ranges are checked before a pointer is formed from them, so later code can rely
 * on a view's element count and byte size agreeing. A failed check throws out of the constructor,
 * which leaves no half-loaded object behind.
 */
#include "Runtime/SafeTensors.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "Runtime/ModelFile.h"
#include "Runtime/VeskError.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu::vesk {

namespace {

struct DTypeInfo {
    const char* name;
    DType dtype;
    std::size_t size;
};

// Serves both directions: header parsing looks a dtype up by name, dtypeName() by value. A dtype
// without a row here is rejected when a header uses it.
constexpr DTypeInfo dtypeTable[] = {
    {"F64", DType::F64, 8},   {"F32", DType::F32, 4},        {"F16", DType::F16, 2},        {"BF16", DType::BF16, 2},
    {"I64", DType::I64, 8},   {"I32", DType::I32, 4},        {"I16", DType::I16, 2},        {"I8", DType::I8, 1},
    {"U64", DType::U64, 8},   {"U32", DType::U32, 4},        {"U16", DType::U16, 2},        {"U8", DType::U8, 1},
    {"BOOL", DType::Bool, 1}, {"F8_E4M3", DType::F8E4M3, 1}, {"F8_E5M2", DType::F8E5M2, 1},
};

// The format's own bound on the header, which keeps a corrupt length from driving the parser.
constexpr std::uint64_t maximumHeaderBytes = 100u << 20;

[[noreturn]] void fail(const std::string& file, const std::string& what) {
    throw VeskError("The weights file " + file + " is damaged: " + what + ".");
}

}  // namespace

const char* dtypeName(DType dtype) {
    for (const auto& info : dtypeTable) {
        if (info.dtype == dtype) {
            return info.name;
        }
    }
    return "?";
}

// An empty shape gives 1, a scalar; an extent of 0 gives 0. The product cannot overflow for views
// built by SafeTensorsFile, which caps it at 2^62.
std::int64_t TensorView::count() const {
    std::int64_t total = 1;
    for (const auto extent : shape) {
        total *= extent;
    }
    return total;
}

SafeTensorsFile::SafeTensorsFile(const std::filesystem::path& path) : mapped_(std::make_unique<MappedFile>(path)) {
    const std::string file = path.filename().string();
    const std::size_t size = mapped_->size();
    // Must come first: the later `size - 8` is unsigned and would wrap for a shorter file.
    if (size < 8) {
        fail(file, "it is shorter than its header length");
    }
    std::uint64_t headerLength = 0;
    // Goes from the most significant byte down, so the result does not depend on the machine's
    // byte order. Bytes 10 01 followed by six zeros give 0x0110, or 272.
    for (int i = 7; i >= 0; --i) {
        headerLength = headerLength << 8 | std::to_integer<std::uint64_t>(mapped_->data()[i]);
    }
    if (headerLength > maximumHeaderBytes || headerLength > size - 8) {
        fail(file, "its header length runs past the end of the file");
    }
    const char* headerText = reinterpret_cast<const char*>(mapped_->data() + 8);
    nlohmann::json header;
    try {
        header = platform::parseJson(std::string_view(headerText, headerLength),
                                     platform::JsonLimits{maximumHeaderBytes, jsonDepth});
    } catch (const platform::JsonError& error) {
        fail(file, error.code() == platform::JsonErrorCode::tooDeep ? "its header nests too deeply"
                                                                    : "its header is not a JSON object");
    }
    if (!header.is_object()) {
        fail(file, "its header is not a JSON object");
    }
    // Offsets in the header count from the end of the header, not from the start of the file. With
    // a header of 272 bytes, offset 0 is byte 280.
    const std::byte* dataStart = mapped_->data() + 8 + headerLength;
    const std::uint64_t dataSize = size - 8 - headerLength;
    // Byte ranges by start, to find two tensors that share bytes.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& [fullName, entry] : header.items()) {
        const std::string name = shortName(fullName);
        if (name == "__metadata__") {
            continue;
        }
        if (!entry.is_object()) {
            fail(file, "the entry of " + name + " is incomplete");
        }
        const auto dtypeIt = entry.find("dtype");
        const auto shapeIt = entry.find("shape");
        const auto offsetsIt = entry.find("data_offsets");
        if (dtypeIt == entry.end() || !dtypeIt->is_string() || shapeIt == entry.end() || !shapeIt->is_array() ||
            offsetsIt == entry.end() || !offsetsIt->is_array() || offsetsIt->size() != 2) {
            fail(file, "the entry of " + name + " is incomplete");
        }
        const auto info = std::find_if(std::begin(dtypeTable), std::end(dtypeTable),
                                       [&](const DTypeInfo& candidate) { return *dtypeIt == candidate.name; });
        if (info == std::end(dtypeTable)) {
            fail(file, name + " has the unknown dtype " + describe(*dtypeIt));
        }
        TensorView view;
        view.dtype = info->dtype;
        view.file = file;
        std::uint64_t elements = 1;
        for (const auto& extent : *shapeIt) {
            if (!extent.is_number_unsigned()) {
                fail(file, name + " has a shape that is not a list of sizes");
            }
            const auto value = extent.get<std::uint64_t>();
            // Dividing the limit avoids a product that wraps: with 2^40 elements so far and an
            // extent of 2^30, 2^40 exceeds 2^62 / 2^30 = 2^32 and the shape is refused. An extent
            // of 0 skips the division and makes the tensor empty.
            if (value != 0 && elements > (std::uint64_t(1) << 62) / value) {
                fail(file, name + " has a shape too large for any file");
            }
            elements *= value;
            view.shape.push_back(std::int64_t(value));
        }
        const auto& begin = (*offsetsIt)[0];
        const auto& end = (*offsetsIt)[1];
        // The order of begin and end is tested before they are subtracted below, since the
        // unsigned difference would wrap.
        if (!begin.is_number_unsigned() || !end.is_number_unsigned() ||
            begin.get<std::uint64_t>() > end.get<std::uint64_t>() || end.get<std::uint64_t>() > dataSize) {
            fail(file, name + " has a byte range outside the file");
        }
        view.bytes = std::size_t(end.get<std::uint64_t>() - begin.get<std::uint64_t>());
        // Compared by division, so that a count times the element size cannot wrap.
        if (view.bytes % info->size != 0 || elements != view.bytes / info->size) {
            // Shape [3, 5] in F16 needs 30 bytes. 31 bytes would also divide to 15 elements, which
            // is why the remainder is tested as well.
            fail(file, name + " has a byte range that does not match its shape and dtype");
        }
        view.data = dataStart + begin.get<std::uint64_t>();
        // Empty tensors hold no bytes to share. Kept in the list, an empty range at 5 would look
        // like an overlap with a tensor at 0 to 10.
        if (view.bytes != 0) {
            ranges.emplace_back(begin.get<std::uint64_t>(), end.get<std::uint64_t>());
        }
        tensors_.emplace(fullName, std::move(view));
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. Ends are exclusive,
    // so 0-8 and 8-12 pass while 0-8 and 4-12 fail.
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0 && ranges[i].first < ranges[i - 1].second) {
            fail(file, "two tensors share bytes");
        }
        used = std::max(used, ranges[i].second);
    }
    // The length covers the prefix, the header and the data up to the last byte that a tensor
    // uses, leaving out unused bytes after it.
    mapped_->preferLargePages(std::size_t(8 + headerLength + used));
}

WeightStore::WeightStore(const std::filesystem::path& folder) {
    const auto indexPath = folder / "model.safetensors.index.json";
    std::error_code error;
    // The link itself is looked at, not its target: a dangling link still counts as an index and
    // is reported, instead of silently falling back to the folder scan.
    if (std::filesystem::exists(std::filesystem::symlink_status(indexPath, error))) {
        std::string problem;
        const auto index = readModelJson(indexPath, smallJsonBytes, problem);
        if (!index) {
            throw VeskError("The weight index model.safetensors.index.json cannot be read: " + problem + ".");
        }
        const auto map = index->is_object() ? index->find("weight_map") : index->end();
        if (map == index->end() || !map->is_object()) {
            throw VeskError("The weight index model.safetensors.index.json has no weight map.");
        }
        // Many tensors usually name the same file; the set makes sure that each is mapped once.
        std::set<std::string> fileNames;
        for (const auto& [tensor, fileName] : map->items()) {
            // A value that is no string becomes empty and is refused by the same test as a bad
            // name.
            const std::string name = fileName.is_string() ? fileName.get<std::string>() : "";
            // The index may only name files that lie in the model folder itself.
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
                throw VeskError("The weight index names the file " + describe(fileName) +
                                ", which is not a file of the model folder.");
            }
            fileNames.insert(name);
        }
        for (const auto& name : fileNames) {
            add(folder / name);
        }
        // Runs after all files are loaded, and relies on the loop above having refused values that
        // are no strings. Tensors that the index does not mention stay available.
        for (const auto& [tensor, fileName] : map->items()) {
            const auto found = byName_.find(tensor);
            if (found == byName_.end() || found->second->file != fileName.get<std::string>()) {
                throw VeskError("The weight index places " + shortName(tensor) + " in " +
                                shortName(fileName.get<std::string>()) + ", which does not hold it.");
            }
        }
    } else {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".safetensors") {
                paths.push_back(entry.path());
            }
        }
        // Directory order is unspecified; sorting makes the load order, and so the error reported
        // first, repeatable.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            add(path);
        }
    }
    if (files_.empty()) {
        throw VeskError("The model folder " + folder.string() + " holds no .safetensors weights.");
    }
}

// Takes ownership of the file before storing pointers to its views. They stay valid as files_
// grows, because the vector moves only the owning pointers and map nodes keep their addresses.
void WeightStore::add(const std::filesystem::path& path) {
    files_.push_back(std::make_unique<SafeTensorsFile>(path));
    for (const auto& [name, view] : files_.back()->tensors()) {
        if (!byName_.emplace(name, &view).second) {
            throw VeskError("The tensor " + shortName(name) + " is stored twice in the weights files.");
        }
    }
}

// Null means a missing tensor, so callers can probe for optional weights. The pointer is borrowed
// from the store.
const TensorView* WeightStore::find(const std::string& name) const {
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : found->second;
}

const TensorView& WeightStore::require(const std::string& name) const {
    if (const auto* view = find(name)) {
        return *view;
    }
    throw VeskError("The model weights have no tensor " + name + ".");
}

}  // namespace tovu::vesk
