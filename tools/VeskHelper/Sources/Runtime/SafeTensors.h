#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/MappedFile.h"

namespace tovu::vesk {

enum class DType { F64, F32, F16, BF16, I64, I32, I16, I8, U64, U32, U16, U8, Bool, F8E4M3, F8E5M2 };

const char* dtypeName(DType dtype);

// One tensor inside a mapped safetensors file, checked against the file before use.
struct TensorView {
    DType dtype = DType::F32;
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr;
    std::size_t bytes = 0;
    std::string file;  // file name, for messages

    std::int64_t count() const;
};

// The tensors of one safetensors file: an 8-byte little-endian header length, a JSON header
// naming each tensor's dtype, shape and byte range, then the data.
class SafeTensorsFile {
public:
    // Throws VeskError when the header or any tensor entry does not fit the file.
    explicit SafeTensorsFile(const std::filesystem::path& path);

    const std::map<std::string, TensorView>& tensors() const { return tensors_; }

private:
    std::unique_ptr<MappedFile> mapped_;
    std::map<std::string, TensorView> tensors_;
};

// Every weight of a model folder: the files that "model.safetensors.index.json" names, or else
// every file ending in ".safetensors".
class WeightStore {
public:
    explicit WeightStore(const std::filesystem::path& folder);

    const TensorView* find(const std::string& name) const;
    // Throws VeskError naming the tensor when it is missing.
    const TensorView& require(const std::string& name) const;

private:
    void add(const std::filesystem::path& path);

    std::vector<std::unique_ptr<SafeTensorsFile>> files_;
    std::map<std::string, const TensorView*> byName_;
};

}  // namespace tovu::vesk
