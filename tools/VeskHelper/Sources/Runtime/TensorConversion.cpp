/*
 * Widens F32, F16 and BF16 weights into buffers of 32-bit floats. loadVector() finds a tensor in
 * the store and checks its shape, then floatsOf() decodes it by dtype. The half formats are
 * converted through their bit patterns, one element at a time.
 */
#include "Runtime/TensorConversion.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Runtime/VeskError.h"

namespace tovu::vesk {

float halfToFloat(std::uint16_t bits) {
    const std::uint32_t sign = std::uint32_t(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    const std::uint32_t mantissa = bits & 0x3FFu;
    // Zero and subnormals have no implicit leading 1: the value is mantissa * 2^-24. Negating the
    // float keeps the sign of -0.
    if (exponent == 0) {
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign != 0 ? -magnitude : magnitude;
    }
    // Infinity and NaN need the float's all-ones exponent, which rebiasing would not give.
    if (exponent == 31) {
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    }
    // Rebiases the exponent by 127 - 15 = 112: 0x3C00 has exponent 15, which becomes 127, giving
    // 1.0.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// BF16 is a float's upper half: 0x3F80 becomes 0x3F800000, or 1.0.
float bfloat16ToFloat(std::uint16_t bits) { return std::bit_cast<float>(std::uint32_t(bits) << 16); }

FloatBuffer floatsOf(const TensorView& view, const std::string& name) {
    const auto count = std::size_t(view.count());
    FloatBuffer values(count);
    switch (view.dtype) {
        case DType::F32:
            // An empty tensor has no data and its buffer no memory: nothing to copy.
            if (count != 0) {
                std::memcpy(values.data(), view.data, count * sizeof(float));
            }
            break;
        case DType::F16:
        case DType::BF16:
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t bits;
                // Copied because the data may not be aligned for a 16-bit read.
                std::memcpy(&bits, view.data + 2 * i, 2);
                values[i] = view.dtype == DType::F16 ? halfToFloat(bits) : bfloat16ToFloat(bits);
            }
            break;
        default:
            throw VeskError("The tensor " + name + " has the dtype " + dtypeName(view.dtype) +
                            "; float weights must be F32, F16 or BF16.");
    }
    return values;
}

FloatBuffer loadVector(const WeightStore& store, const std::string& name, int size) {
    const TensorView& view = store.require(name);
    if (view.shape.size() != 1 || view.shape[0] != size) {
        throw VeskError("The tensor " + name + " does not have the size " + std::to_string(size) +
                        " that the configuration gives.");
    }
    return floatsOf(view, name);
}

}  // namespace tovu::vesk
