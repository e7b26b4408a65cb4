#pragma once

#include <cstdint>
#include <string>

#include "Runtime/FloatBuffer.h"
#include "Runtime/SafeTensors.h"

namespace tovu::vesk {

float halfToFloat(std::uint16_t bits);
float bfloat16ToFloat(std::uint16_t bits);

// The values of an F32, F16 or BF16 tensor as floats; throws VeskError for other dtypes.
FloatBuffer floatsOf(const TensorView& view, const std::string& name);

// A vector weight of exactly `size` values, such as a norm's scale or a layer's bias.
FloatBuffer loadVector(const WeightStore& store, const std::string& name, int size);

}  // namespace tovu::vesk
