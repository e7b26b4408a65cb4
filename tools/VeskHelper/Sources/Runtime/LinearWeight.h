#pragma once

#include <optional>
#include <string>

#include "Runtime/FloatBuffer.h"
#include "Runtime/Kernels.h"
#include "Runtime/ModelConfig.h"
#include "Runtime/SafeTensors.h"

namespace tovu::vesk {

// The weight matrix of a linear layer or an embedding: `rows` outputs by `cols` inputs, either
// float (held as f32) or affine-quantized (read in place from the mapped file).
class LinearWeight {
public:
    LinearWeight() = default;
    // Reads "<path>.weight", and "<path>.scales" and "<path>.biases" when the layer is quantized.
    // Throws VeskError when a tensor is missing or its shape or dtype does not fit.
    static LinearWeight load(const WeightStore& store, const std::string& path, int rows, int cols,
                             const ModelConfig& config);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool isQuantized() const { return quantized_.packed != nullptr; }
    int groupSize() const { return quantized_.groupSize; }
    // Bytes of weights that one full matrix-vector product reads.
    std::size_t bytesRead() const;

    // y[r] = row r · x for r in [begin, end). Quantized weights read `quantizedX`, x as
    // kernels::quantizeInput gives it for this weight's group size; float weights read `x`.
    void multiply(const float* x, const kernels::QuantizedInput& quantizedX, int begin, int end, float* y) const;
    // Rows [begin, end) as floats: a pointer into the weights themselves when they are float,
    // else the rows dequantized into `scratch`.
    const float* rowsAsFloats(int begin, int end, float* scratch) const;

private:
    int rows_ = 0;
    int cols_ = 0;
    FloatBuffer dense_;
    FloatBuffer scales_;
    FloatBuffer biases_;
    kernels::QuantizedRows quantized_;
};

}  // namespace tovu::vesk
