/*
 * Loads one layer's weight matrix from the tensor store and runs products over its rows. Loading
 * picks a dense or a quantized form, checks each tensor against the sizes the caller expects, and
 * keeps either floats or pointers into the store's data. The product, the row access and the byte
 * count then branch on that form, which is fixed once loading returns.
 */
#include "Runtime/LinearWeight.h"

#include "Runtime/TensorConversion.h"
#include "Runtime/VeskError.h"

namespace tovu::vesk {

namespace {

// Builds the text of the actual shape only on a mismatch, so a three-dimensional tensor reads as
// "2 x 3 x 4" in the message.
void expectShape(const TensorView& view, const std::string& name, std::int64_t rows, std::int64_t cols) {
    if (view.shape.size() != 2 || view.shape[0] != rows || view.shape[1] != cols) {
        std::string shape;
        for (const auto extent : view.shape) {
            shape += (shape.empty() ? "" : " x ") + std::to_string(extent);
        }
        throw VeskError("The tensor " + name + " has the shape " + shape + " where the configuration gives " +
                        std::to_string(rows) + " x " + std::to_string(cols) + ".");
    }
}

}  // namespace

LinearWeight LinearWeight::load(const WeightStore& store, const std::string& path, int rows, int cols,
                                const ModelConfig& config) {
    LinearWeight weight;
    weight.rows_ = rows;
    weight.cols_ = cols;
    const std::string weightName = path + ".weight";
    const TensorView& view = store.require(weightName);
    // The presence of scales decides the form, not the configuration: a layer without them loads
    // as dense even when the model as a whole is quantized.
    if (store.find(path + ".scales") == nullptr) {
        expectShape(view, weightName, rows, cols);
        weight.dense_ = floatsOf(view, weightName);
        return weight;
    }
    const auto quantization = config.quantizationOf(path);
    if (!quantization) {
        throw VeskError("The layer " + path + " is quantized, but the configuration names no quantization for it.");
    }
    const int bits = quantization->bits;
    const int groupSize = quantization->groupSize;
    // Group sizes are multiples of 32 by the time they get here, so passing this check makes the
    // divisions in the shape checks below exact. With 1024 inputs, 4 bits and groups of 64, a row
    // has 128 words and 16 scales.
    if (cols % groupSize != 0) {
        throw VeskError("The layer " + path + " has " + std::to_string(cols) +
                        " inputs, which do not split into groups of " + std::to_string(groupSize) + ".");
    }
    if (view.dtype != DType::U32) {
        throw VeskError("The quantized tensor " + weightName + " is not stored as U32.");
    }
    expectShape(view, weightName, rows, std::int64_t(cols) * bits / 32);
    const std::string scalesName = path + ".scales";
    const std::string biasesName = path + ".biases";
    const TensorView& scales = store.require(scalesName);
    const TensorView& biases = store.require(biasesName);
    expectShape(scales, scalesName, rows, cols / groupSize);
    expectShape(biases, biasesName, rows, cols / groupSize);
    // The packed words stay in the store's memory, which must therefore outlive this weight.
    // Setting this pointer is also what makes isQuantized() true.
    weight.quantized_ = {reinterpret_cast<const std::uint8_t*>(view.data), nullptr, nullptr, cols, groupSize, bits};
    // One flag describes both tensors, so a mixed pair takes the other branch and both become
    // floats.
    if (scales.dtype == DType::BF16 && biases.dtype == DType::BF16) {
        // Read where the file keeps them: half the bytes of floats, and exactly the same values.
        weight.quantized_.scales = scales.data;
        weight.quantized_.biases = biases.data;
        weight.quantized_.bfloat16Scales = true;
    } else {
        weight.scales_ = floatsOf(scales, scalesName);
        weight.biases_ = floatsOf(biases, biasesName);
        weight.quantized_.scales = weight.scales_.data();
        weight.quantized_.biases = weight.biases_.data();
    }
    return weight;
}

std::size_t LinearWeight::bytesRead() const {
    if (!isQuantized()) {
        return std::size_t(rows_) * std::size_t(cols_) * sizeof(float);
    }
    // Each group has a scale and a bias, hence the factor 2 below: 16 groups add 64 bytes a row as
    // BF16, or 128 as floats.
    const std::size_t scaleBytes = quantized_.bfloat16Scales ? 2 : sizeof(float);
    return std::size_t(rows_) *
           (std::size_t(quantized_.bytesPerRow()) + 2 * scaleBytes * std::size_t(quantized_.groupsPerRow()));
}

void LinearWeight::multiply(const float* x, const kernels::QuantizedInput& quantizedX, int begin, int end,
                            float* y) const {
    if (isQuantized()) {
        kernels::quantizedMatVec(quantized_, quantizedX, begin, end, y);
    } else {
        kernels::denseMatVec(dense_.data(), cols_, x, begin, end, y);
    }
}

// Callers must read through the returned pointer, since `scratch` is left unwritten for dense
// weights.
const float* LinearWeight::rowsAsFloats(int begin, int end, float* scratch) const {
    if (!isQuantized()) {
        return dense_.data() + std::size_t(begin) * std::size_t(cols_);
    }
    kernels::dequantizeRows(quantized_, begin, end, scratch);
    return scratch;
}

}  // namespace tovu::vesk
