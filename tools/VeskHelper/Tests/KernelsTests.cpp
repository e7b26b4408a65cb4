/*
 * Compares the numeric kernels with plain reference calculations, and the portable, AVX2 and
 * AVX-512 builds with each other. kernelSets picks the builds this processor can run, and the
 * tests call them through the shared table of functions. Results in floating point get a tolerance
 * that follows from the size of the terms, while quantized integers, half floats and indices must
 * match exactly. The random generators have fixed seeds, so that a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "Runtime/KernelSet.h"

namespace tovu::vesk::kernels {

namespace {

// `rows` points into the vectors beside it. Moving a Matrix keeps those pointers good, since the
// vectors hand over their storage, but a copy's `rows` would still point into the original, which
// must then outlive it.
struct Matrix {
    std::vector<std::uint8_t> packed;
    std::vector<float> scales;
    std::vector<float> biases;
    std::vector<std::uint16_t> scalesBf16;  // the same values as bfloat16, when the matrix has them
    std::vector<std::uint16_t> biasesBf16;
    QuantizedRows rows;
    std::vector<double> values;  // what the packed rows stand for
};

// Makes random packed weights together with the double values they stand for, from which the tests
// work out their expected results. `cols` must be a multiple of `groupSize`, as a shorter last
// group would get no scale and bias, and `bits` must be 4 or 8.
Matrix randomMatrix(int rowCount, int cols, int bits, int groupSize, std::mt19937& random, bool bfloat16 = false) {
    Matrix m;
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const int groups = cols / groupSize;
    // Truncated to bfloat16 when asked, so that both forms stand for the same values.
    const auto stored = [&](float value, std::vector<std::uint16_t>& halves) {
        if (!bfloat16) {
            return value;
        }
        // Bfloat16 is the upper half of a float: 0.1 is 0x3DCCCCCD, is kept as 0x3DCC and reads
        // back as 0.099609375. The float list gets this shortened value too, so the reference sees
        // what the kernel sees.
        const auto bits16 = std::uint16_t(std::bit_cast<std::uint32_t>(value) >> 16);
        halves.push_back(bits16);
        return std::bit_cast<float>(std::uint32_t(bits16) << 16);
    };
    for (int i = 0; i < rowCount * groups; ++i) {
        m.scales.push_back(stored(uniform(random) * 0.05f, m.scalesBf16));
        m.biases.push_back(stored(uniform(random), m.biasesBf16));
    }
    std::vector<int> q(std::size_t(rowCount) * std::size_t(cols));
    for (auto& value : q) {
        value = int(random() % (1u << bits));
    }
    // With 8 bits each value fills a byte; with 4 bits the step is 2 and the first of a pair takes
    // the low half, so 3 and 10 become 0xA3. The number of columns must then be even, or a byte
    // would hold values of two rows.
    for (std::size_t i = 0; i < q.size(); i += std::size_t(8 / bits)) {
        m.packed.push_back(bits == 8 ? std::uint8_t(q[i]) : std::uint8_t(q[i] | (q[i + 1] << 4)));
    }
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Groups are numbered row after row: with 64 columns in groups of 32, row 1 and column
            // 40 fall into group 1 * 2 + 1 = 3.
            const std::size_t group = std::size_t(r * groups + c / groupSize);
            m.values.push_back(double(m.scales[group]) * q[std::size_t(r * cols + c)] + double(m.biases[group]));
        }
    }
    m.rows = {m.packed.data(), m.scales.data(), m.biases.data(), cols, groupSize, bits};
    if (bfloat16) {
        // The flag tells the kernels how to read the two pointers, so all three have to change
        // together.
        m.rows.scales = m.scalesBf16.data();
        m.rows.biases = m.biasesBf16.data();
        m.rows.bfloat16Scales = true;
    }
    return m;
}

// The portable build comes first and is always there, so index 0 can serve as the reference for
// the others. A vector build is added only after its processor check, as running it elsewhere
// would stop the test on an illegal instruction.
std::vector<const KernelSet*> kernelSets() {
    std::vector<const KernelSet*> sets = {&portableKernels};
    if (usesAvx2()) {
        sets.push_back(&avx2Kernels);
    }
    if (usesAvx512()) {
        sets.push_back(&avx512Kernels());
    }
    return sets;
}

const char* buildName(const KernelSet* set) {
    return set == &portableKernels ? " (portable)" : set == &avx2Kernels ? " (AVX2)" : " (AVX-512)";
}

TEST(KernelsTest, QuantizedProductsMatchAPlainReferenceInEveryBuild) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Groups of 320 and 512 are longer than one block of the quantized input (96 and 256 values);
    // rows of 18 and 19 blocks leave a part of the AVX-512 build's sixteen at a time, and an odd one.
    for (const auto& [bits, groupSize, cols, bfloat16] :
         {std::tuple{8, 64, 1024, false}, std::tuple{8, 32, 96, false}, std::tuple{4, 32, 64, false},
          std::tuple{8, 64, 1152, true}, std::tuple{4, 64, 1216, false}, std::tuple{4, 64, 3072, false},
          std::tuple{4, 128, 256, false}, std::tuple{8, 128, 384, false}, std::tuple{8, 64, 1024, true},
          std::tuple{4, 32, 96, true}, std::tuple{8, 32, 1056, true}, std::tuple{8, 320, 640, false},
          std::tuple{4, 512, 1024, true}}) {
        // Of the 37 rows the kernels are asked for 32, starting at row 5, so the range begins
        // neither at the first row nor at a multiple of a vector width.
        const int rowCount = 37;
        const Matrix m = randomMatrix(rowCount, cols, bits, groupSize, random, bfloat16);
        std::vector<float> x(static_cast<std::size_t>(cols));
        for (auto& value : x) {
            // Magnitudes over several orders, as activations have them.
            value = uniform(random) * std::pow(10.0f, 2 * uniform(random));
        }
        // `values` holds the rounded values and, after them, one residual each, hence twice the
        // length; `planes` takes three bytes a value. `steps` has room for one entry per block
        // down to blocks of 32, and `sums` for two per group.
        std::vector<std::int16_t> values(2 * x.size());
        std::vector<std::int8_t> planes(3 * x.size());
        std::vector<float> steps(x.size() / 32), sums(2 * std::size_t(cols / groupSize));
        const QuantizedInput quantized =
            quantizeInput(x.data(), cols, groupSize, values.data(), steps.data(), sums.data(), planes.data());
        // A block must lie within one group, because all its products share that group's scale and
        // bias.
        ASSERT_EQ(groupSize % quantized.block, 0);
        ASSERT_LE(quantized.block, 256);
        for (const KernelSet* set : kernelSets()) {
            // Rows 5 to 36 only: the others stay untouched.
            std::vector<float> y(std::size_t(rowCount), -7.0f);
            // The table is indexed by width and then by the form of the scales: 4 bits give 4 / 4
            // - 1 = 0 and 8 bits give 1.
            set->quantizedMatVec[bits / 4 - 1][bfloat16](m.rows, quantized, 5, rowCount, y.data());
            std::vector<float> alone(std::size_t(rowCount), -7.0f);
            // The same product from the coarse values without their residuals, held to the wider
            // bound worked out below.
            set->quantizedMatVec[bits / 4 - 1][bfloat16](m.rows, quantized.valuesAlone(), 5, rowCount, alone.data());
            std::vector<float> dequantized(std::size_t(rowCount) * std::size_t(cols));
            set->dequantizeRows[bits / 4 - 1][bfloat16](m.rows, 0, rowCount, dequantized.data());
            for (int r = 0; r < rowCount; ++r) {
                double expected = 0;
                double scale = 0;
                // The values alone are each within half a step of x and the residual's rounding.
                double valuesAloneBound = 0;
                for (int c = 0; c < cols; ++c) {
                    const double w = m.values[std::size_t(r * cols + c)];
                    expected += w * x[std::size_t(c)];
                    scale += std::abs(w * x[std::size_t(c)]);
                    // Half a step is 128/256, and the residual's own rounding adds half of 1/256.
                    // A weight of 2 with a step of 0.01 may thus add 2 * 0.50195 * 0.01, about
                    // 0.01, to the error.
                    valuesAloneBound += std::abs(w) * (128.5 / 256) * quantized.steps[c / quantized.block];
                    ASSERT_NEAR(dequantized[std::size_t(r * cols + c)], w, 1e-6 * (1 + std::abs(w)));
                }
                if (r < 5) {
                    // The -7 put in beforehand must still be there: a kernel that wrote by a row
                    // number counted from the wrong start, or cleared the whole output, would show
                    // here.
                    EXPECT_EQ(y[std::size_t(r)], -7.0f);
                    EXPECT_EQ(alone[std::size_t(r)], -7.0f);
                } else {
                    // The tolerance grows with the sum of the absolute products and not with the
                    // result. Terms of both signs can cancel to nearly nothing, while the rounding
                    // errors of the large terms remain.
                    EXPECT_NEAR(y[std::size_t(r)], expected, 1e-5 * scale)
                        << bits << " bits, groups of " << groupSize << (bfloat16 ? ", bfloat16" : "") << ", row " << r
                        << buildName(set);
                    EXPECT_NEAR(alone[std::size_t(r)], expected, valuesAloneBound * 1.001 + 1e-5 * scale)
                        << "values alone, " << bits << " bits, groups of " << groupSize
                        << (bfloat16 ? ", bfloat16" : "") << ", row " << r << buildName(set);
                }
            }
        }
    }
}

// Both builds must give the same integers, or a model's output would depend on the processor.
TEST(KernelsTest, InputQuantizationIsTheSameInEveryBuildAndKeepsFloatPrecision) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> randomBlock(256);
    for (auto& value : randomBlock) {
        value = uniform(random) * 3.0e4f;
    }
    // For the tie block: the second value is 3, which scaled by one half is 1.5, exactly between
    // two integers. Builds that round ties differently would part here and hardly ever on random
    // numbers.
    std::vector<float> ties(32);
    for (std::size_t i = 0; i < ties.size(); ++i) {
        // The largest value makes the scale one half, so every odd value falls on a tie.
        ties[i] = (i == 0 ? 2 * inputLimit : float(2 * i + 1));
    }
    std::vector<float> withNan(32, 1.0f), withInfinity(32, 2.0f), zeros(64, 0.0f);
    // For NaN and infinity no particular codes are asked for, only that the builds agree. The
    // check of the value sum still applies, and as NaN equals nothing, a step that came out as NaN
    // would fail it.
    withNan[3] = nan;
    withInfinity[5] = -infinity;
    for (const std::vector<float>* block : {&randomBlock, &ties, &withNan, &withInfinity, &zeros}) {
        const int count = int(block->size());
        std::vector<std::vector<std::int16_t>> codes;
        std::vector<float> steps, sums, valueSums;
        for (const KernelSet* set : kernelSets()) {
            // One array per build, with the block's values in the first half and their residuals
            // in the second.
            codes.emplace_back(2 * block->size());
            float step = 0;
            float valueSum = 0;
            sums.push_back(set->quantizeBlock(block->data(), count, codes.back().data(), codes.back().data() + count,
                                              nullptr, &step, &valueSum));
            steps.push_back(step);
            valueSums.push_back(valueSum);
        }
        for (std::size_t i = 1; i < codes.size(); ++i) {
            EXPECT_EQ(codes[i], codes[0]);
            // Comparing bit patterns is stricter than comparing floats: 0 and -0 count as
            // different, and two equal NaNs count as the same.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(steps[i]), std::bit_cast<std::uint32_t>(steps[0]));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(sums[i]), std::bit_cast<std::uint32_t>(sums[0]));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(valueSums[i]), std::bit_cast<std::uint32_t>(valueSums[0]));
        }
        const double valueTotal = std::accumulate(codes[0].begin(), codes[0].begin() + count, 0.0);
        // The integer total is exact in double, is rounded to float once and then multiplied by
        // the step. Exact equality holds only if the kernel rounds at the same places, so adding
        // up products already scaled would not do.
        EXPECT_EQ(valueSums[0], float(steps[0] * float(valueTotal)));
        if (block == &randomBlock) {
            // Finds the value of largest magnitude with its sign kept, so that the search for its
            // position below can compare for equality.
            const float top = *std::max_element(block->begin(), block->end(),
                                                [](float a, float b) { return std::abs(a) < std::abs(b); });
            const auto largest = std::size_t(std::find(block->begin(), block->end(), top) - block->begin());
            // 32639 is 127 * 256 + 127, the largest value that splits into two signed bytes; 32640
            // would need a low byte of 128 or a high byte of 128. With the residual of 127 the top
            // of the range is 32639 * 256 + 127 = 8355711.
            EXPECT_EQ(std::abs(codes[0][largest]), 32639);
            EXPECT_EQ(std::abs(codes[0][std::size_t(count) + largest]), 127);
            for (int i = 0; i < count; ++i) {
                const double value =
                    double(steps[0]) * (codes[0][std::size_t(i)] + codes[0][std::size_t(count + i)] / 256.0);
                // Half a unit of 24 bits, and float's roundings of the scaled value and of the step.
                EXPECT_LE(std::abs(value - (*block)[std::size_t(i)]), 1.6e-7 * std::abs(top));
                EXPECT_LE(std::abs(codes[0][std::size_t(i)]), 32639);
                EXPECT_GE(codes[0][std::size_t(count + i)], -128);
                EXPECT_LE(codes[0][std::size_t(count + i)], 127);
            }
        }
        if (block == &zeros) {
            // A block of zeros has no largest magnitude to divide by, so its step must be a plain
            // 0 and not the result of a division by zero. The 128 codes are 64 values and 64
            // residuals.
            EXPECT_EQ(steps[0], 0.0f);
            EXPECT_EQ(sums[0], 0.0f);
            EXPECT_EQ(codes[0], std::vector<std::int16_t>(128, 0));
        }
    }
}

// The byte products read the input's integers from its planes: the same values and residuals,
// split into signed bytes, and no planes where blocks are not whole runs of 64.
TEST(KernelsTest, PlanesHoldTheInputsIntegersAsSignedBytes) {
    std::mt19937 random(13);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const int groupSize : {32, 64, 96, 128, 256}) {
        const int count = 768;
        std::vector<float> x(std::size_t{768});
        for (auto& value : x) {
            value = uniform(random) * std::pow(10.0f, 3 * uniform(random));
        }
        // An exact zero among nonzero values must come out as zero bytes like any other value,
        // though its neighbours set the step.
        x[5] = 0.0f;
        std::vector<std::int16_t> values(2 * x.size());
        // Filled with 99 so that a byte the kernel left out does not pass for a zero it wrote.
        std::vector<std::int8_t> planes(3 * x.size(), 99);
        std::vector<float> steps(x.size() / 32), sums(2 * x.size() / 32);
        const QuantizedInput quantized =
            quantizeInput(x.data(), count, groupSize, values.data(), steps.data(), sums.data(), planes.data());
        // The planes need both AVX-512 and blocks of whole runs of 64. Otherwise the pointer must
        // be null although a buffer was given, since it is what tells the products whether they
        // can read bytes.
        if (!usesAvx512() || quantized.block % 64 != 0) {
            EXPECT_EQ(quantized.planes, nullptr) << "groups of " << groupSize;
            continue;
        }
        ASSERT_EQ(quantized.planes, planes.data());
        for (int k = 0; k < count; ++k) {
            // Each run of 64 values takes 192 bytes: 64 high bytes, 64 low bytes, 64 residuals.
            // Value 70 is the seventh of run 1, so its parts lie at 198, 262 and 326. The low byte
            // is signed, so the high one makes up for it: 200 is stored as 1 and -56.
            const std::int8_t* run = planes.data() + 192 * (k / 64) + k % 64;
            ASSERT_EQ(256 * run[0] + run[64], values[std::size_t(k)]) << "value " << k << ", groups of " << groupSize;
            ASSERT_EQ(run[128], values[std::size_t(count + k)]) << "residual " << k << ", groups of " << groupSize;
        }
    }
}

TEST(KernelsTest, ArgmaxFindsTheFirstLargestNumberInEveryBuild) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    std::mt19937 random(17);
    std::normal_distribution<float> normal;
    std::vector<float> large(151936);
    for (auto& value : large) {
        value = normal(random);
    }
    struct Case {
        std::vector<float> x;
        int expected;
    };
    std::vector<Case> cases;
    // Puts one clear maximum at the first place, at the last of the first 32, deep inside and at
    // the very end, so that the vector loop and whatever follows it must each keep count of the
    // index.
    for (const std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{77777}, large.size() - 1}) {
        std::vector<float> x = large;
        x[at] = 100.0f;
        cases.push_back({x, int(at)});
    }
    cases.push_back({{1.0f, 3.0f, 2.0f, 3.0f}, 1});
    cases.push_back({{nan, 1.0f, 2.0f}, 2});
    // With no number at all the answer is 0, which is still a valid index.
    cases.push_back({{nan, nan}, 0});
    // Minus infinity is a number and beats NaN. A search that started from minus infinity and took
    // only larger values would find nothing and wrongly stay at 0.
    cases.push_back({{nan, -infinity, -infinity}, 1});
    cases.push_back({{-5.0f}, 0});
    // 45 values leave a rest of 5 after vectors of 8 and of 13 after vectors of 16, and index 40
    // lies in that rest. The equal value at 9 was met much earlier and must win, with the NaN at
    // 12 between them disturbing neither.
    std::vector<float> tiesAcrossVectors(45, -1.0f);
    tiesAcrossVectors[40] = 0.5f;
    tiesAcrossVectors[9] = 0.5f;
    tiesAcrossVectors[12] = nan;
    cases.push_back({tiesAcrossVectors, 9});
    for (const Case& c : cases) {
        for (const KernelSet* set : kernelSets()) {
            EXPECT_EQ(set->argmax(c.x.data(), int(c.x.size())), c.expected)
                << c.x.size() << " values" << buildName(set);
        }
    }
}

TEST(KernelsTest, DotAndAddScaledHandleLengthsThatAreNoMultipleOfTheVectorWidth) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // The lengths sit at and around multiples of 8, 32 and 128. A length of 0 must give a sum of 0
    // and touch no memory, as the vectors are then empty.
    for (const int count : {0, 1, 7, 8, 9, 31, 33, 128, 130}) {
        std::vector<float> a(static_cast<std::size_t>(count)), b(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            a[std::size_t(i)] = uniform(random);
            b[std::size_t(i)] = uniform(random);
        }
        double expected = 0;
        for (int i = 0; i < count; ++i) {
            expected += double(a[std::size_t(i)]) * b[std::size_t(i)];
        }
        for (const KernelSet* set : kernelSets()) {
            EXPECT_NEAR(set->dot(a.data(), b.data(), count), expected, 1e-5) << count;
            // addScaled works in place, so each build gets a fresh copy and `a` remains for the
            // expected value.
            std::vector<float> y = a;
            set->addScaled(y.data(), b.data(), 0.5f, count);
            for (int i = 0; i < count; ++i) {
                EXPECT_FLOAT_EQ(y[std::size_t(i)], a[std::size_t(i)] + 0.5f * b[std::size_t(i)]);
            }
        }
    }
}

// Several queries over one head's cache, across block edges and with scores large enough that a
// later block raises the running maximum, against a plain two-pass softmax in double: whole, and
// split into uneven parts that are merged afterwards (the later parts hold the highest scores).
TEST(KernelsTest, AttentionMatchesATwoPassSoftmaxInEveryBuild) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const auto& [queries, positions, headDim] :
         {std::tuple{1, 1, 8}, std::tuple{2, 63, 32}, std::tuple{3, 64, 128}, std::tuple{5, 200, 128},
          std::tuple{4, 129, 64}, std::tuple{2, 7, 6}}) {
        std::vector<float> q(std::size_t(queries * headDim)), k(std::size_t(positions * headDim)), v(k.size());
        for (auto& value : q) {
            // Queries of up to 4 in magnitude spread the scores, so that the softmax is far from
            // an even average and a wrongly handled maximum shows in the result.
            value = 4 * uniform(random);
        }
        std::vector<std::uint16_t> keyHalves(k.size()), valueHalves(v.size());
        for (std::size_t i = 0; i < k.size(); ++i) {
            // Keys grow along the positions, so that later blocks hold the highest scores. The
            // cache holds halves: the reference reads the same rounded values.
            keyHalves[i] = portableHalfOf(uniform(random) * (1.0f + float(i / std::size_t(headDim)) / 32.0f));
            valueHalves[i] = portableHalfOf(uniform(random));
            k[i] = floatOfHalf(keyHalves[i]);
            v[i] = floatOfHalf(valueHalves[i]);
        }
        for (const auto& [set, parts] : {std::pair{&portableKernels, 1}, std::pair{&avx2Kernels, 1},
                                         std::pair{&portableKernels, 3}, std::pair{&avx2Kernels, 3}}) {
            // Three parts need at least three positions, or one would be empty, so the case of a
            // single position runs only whole.
            if ((set == &avx2Kernels && !usesAvx2()) || parts > positions) {
                continue;
            }
            std::vector<float> out(q.size(), -9.0f);
            if (parts == 1) {
                // Without places for the highest scores and totals, the call covers the whole
                // cache and its output is the finished average.
                set->attend(q.data(), queries, keyHalves.data(), valueHalves.data(), positions, headDim, out.data(),
                            nullptr, nullptr);
            } else {
                // Each part keeps its own unfinished sums for all queries, and for each query its
                // highest score and its total weight.
                std::vector<float> sums(std::size_t(parts) * q.size()), highest(std::size_t(parts * queries)),
                    totals(highest.size());
                // Parts of one, of most of the rest and of what is left.
                const int ends[] = {1, positions - positions / 4, positions};
                // `first` takes the old part's end before `p` moves on. With 200 positions the
                // ends are 1, 150 and 200, so the parts cover 0 to 1, 1 to 150 and 150 to 200
                // without gap or overlap.
                for (int p = 0, first = 0; p < parts; first = ends[p], ++p) {
                    const std::size_t offset = std::size_t(first * headDim);
                    set->attend(q.data(), queries, keyHalves.data() + offset, valueHalves.data() + offset,
                                ends[p] - first, headDim, sums.data() + std::size_t(p) * q.size(),
                                highest.data() + p * queries, totals.data() + p * queries);
                }
                // A part knows only the highest score it has seen itself, so its sums cannot
                // simply be added to the others'. The highest scores and totals let the merge
                // bring the parts to one scale before it divides.
                mergeAttention(sums.data(), highest.data(), totals.data(), parts, queries, headDim, out.data());
            }
            for (int g = 0; g < queries; ++g) {
                std::vector<double> scores(static_cast<std::size_t>(positions));
                double highest = -1e300, total = 0;
                for (int j = 0; j < positions; ++j) {
                    double score = 0;
                    for (int d = 0; d < headDim; ++d) {
                        score += double(q[std::size_t(g * headDim + d)]) * k[std::size_t(j * headDim + d)];
                    }
                    scores[std::size_t(j)] = score;
                    highest = std::max(highest, score);
                }
                for (auto& score : scores) {
                    // Taking the highest score off first makes the largest exponential exactly 1,
                    // so none can overflow and the total is never 0; the common factor cancels in
                    // the division.
                    score = std::exp(score - highest);
                    total += score;
                }
                for (int d = 0; d < headDim; ++d) {
                    double expected = 0;
                    for (int j = 0; j < positions; ++j) {
                        expected += scores[std::size_t(j)] / total * v[std::size_t(j * headDim + d)];
                    }
                    // An absolute tolerance fits, as the values lie between -1 and 1 and so does
                    // their weighted average.
                    ASSERT_NEAR(out[std::size_t(g * headDim + d)], expected, 2e-5)
                        << queries << " queries, " << positions << " positions in " << parts << " parts, dimension "
                        << d;
                }
            }
        }
    }
}

TEST(KernelsTest, HalvesRoundToNearestEvenInEveryBuild) {
    const float infinity = std::numeric_limits<float>::infinity();
    const auto twoTo = [](int power) { return std::ldexp(1.0f, power); };
    // Ties go to the even neighbour, also across the edges of the subnormal range and of overflow.
    for (const auto& [value, expected] :
         std::initializer_list<std::pair<float, std::uint16_t>>{{1.0f, 0x3C00},
                                                                {-2.0f, 0xC000},
                                                                {0.0f, 0x0000},
                                                                {-0.0f, 0x8000},
                                                                {65504.0f, 0x7BFF},
                                                                {65519.0f, 0x7BFF},
                                                                {65520.0f, 0x7C00},
                                                                {1e10f, 0x7C00},
                                                                {-infinity, 0xFC00},
                                                                {1.0f + twoTo(-11), 0x3C00},
                                                                {1.0f + 3 * twoTo(-11), 0x3C02},
                                                                {1.0f + 1.5f * twoTo(-11), 0x3C01},
                                                                {twoTo(-14), 0x0400},
                                                                {twoTo(-14) - twoTo(-25), 0x0400},
                                                                {twoTo(-24), 0x0001},
                                                                {twoTo(-25), 0x0000},
                                                                {3 * twoTo(-26), 0x0001},
                                                                {3 * twoTo(-25), 0x0002},
                                                                {-5 * twoTo(-25), 0x8002},
                                                                {twoTo(-40), 0x0000}}) {
        // 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and goes down to the even one, while 1 +
        // 3 * 2^-11 goes up to 0x3C02. 65520 is midway between the largest half, 65504, and the
        // 65536 that would follow, and so becomes infinity.
        EXPECT_EQ(portableHalfOf(value), expected) << value;
        if ((expected & 0x7C00) != 0x7C00) {
            EXPECT_EQ(floatOfHalf(expected),
                      std::abs(value) < twoTo(-25) ? std::copysign(0.0f, value) : floatOfHalf(expected));
        }
    }
    const std::uint16_t nan = portableHalfOf(std::numeric_limits<float>::quiet_NaN());
    // An exponent of all ones with a fraction of 0 would be infinity, so a NaN must keep at least
    // one fraction bit.
    EXPECT_TRUE((nan & 0x7C00) == 0x7C00 && (nan & 0x3FF) != 0);
    // Every half that is a number comes back from float unchanged.
    for (std::uint32_t half = 0; half < 0x10000; ++half) {
        // Skips the NaNs only; both infinities and both zeros go through the round trip too.
        if ((half & 0x7C00) != 0x7C00 || (half & 0x3FF) == 0) {
            ASSERT_EQ(portableHalfOf(floatOfHalf(std::uint16_t(half))), half);
        }
    }
    // The vector build rounds every float, NaNs included, as the plain one does.
    std::mt19937 random(12);
    std::vector<float> values(1 << 16);
    // The odd entries run from 2^-25 to just below 64. A normal half drops 13 bits of a float's
    // fraction, with the tie at 0x1000; setting the lowest 12 bits leaves 0xFFF, just under the
    // tie, or 0x1FFF, well above it.
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Random bit patterns, and floats near the halves' rounding edges.
        values[i] = i % 2 == 0 ? std::bit_cast<float>(std::uint32_t(random()))
                               : std::bit_cast<float>((std::uint32_t(random()) % 0x0F800000u + 0x33000000u) | 0xFFFu);
    }
    for (const KernelSet* set : kernelSets()) {
        std::vector<std::uint16_t> halves(values.size() + 3);
        // 65533 values are no multiple of 8 or 16, so the rest after the last full vector is
        // converted as well.
        set->storeHalves(values.data(), halves.data(), int(values.size()) - 3);
        for (std::size_t i = 0; i + 3 < values.size(); ++i) {
            ASSERT_EQ(halves[i], portableHalfOf(values[i])) << std::hex << std::bit_cast<std::uint32_t>(values[i]);
        }
    }
}

TEST(KernelsTest, GatedUnitsAndNormsMatchPlainFormulas) {
    std::mt19937 random(4);
    std::uniform_real_distribution<float> uniform(-8.0f, 8.0f);
    for (const int count : {1, 8, 13, 1024}) {
        std::vector<float> gate(static_cast<std::size_t>(count)), up(gate.size()), scale(gate.size());
        for (int i = 0; i < count; ++i) {
            gate[std::size_t(i)] = uniform(random);
            up[std::size_t(i)] = uniform(random);
            scale[std::size_t(i)] = uniform(random) / 8;
        }
        double squares = 0;
        for (const float x : gate) {
            squares += double(x) * x;
        }
        // The inverse root of the mean square, with the same 1e-6 that the kernel is given; that
        // term keeps the factor finite even for an input of zeros.
        const double factor = 1 / std::sqrt(squares / count + 1e-6);
        for (const KernelSet* set : kernelSets()) {
            // siluMultiply overwrites its first argument, so it gets a copy: `gate` is still the
            // input of the norm and of the next build.
            std::vector<float> gated = gate;
            set->siluMultiply(gated.data(), up.data(), count);
            std::vector<float> normed(gate.size());
            set->rmsNormalize(gate.data(), scale.data(), 1e-6f, normed.data(), count);
            for (int i = 0; i < count; ++i) {
                const double g = gate[std::size_t(i)];
                // The gate g becomes g / (1 + e^-g) and multiplies `up`. Products reach about 64
                // here, so the tolerance grows with them, and the added 1 keeps it from vanishing
                // when g is near 0.
                EXPECT_NEAR(gated[std::size_t(i)], g / (1 + std::exp(-g)) * up[std::size_t(i)],
                            1e-5 * (1 + std::abs(g * up[std::size_t(i)])));
                EXPECT_NEAR(normed[std::size_t(i)], g * factor * scale[std::size_t(i)], 1e-5);
            }
        }
    }
}

}  // namespace

}  // namespace tovu::vesk::kernels
