#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

#include "Runtime/Blas.h"
#include "Runtime/Kernels.h"

namespace tovu::vesk {
namespace {

// On a processor with AVX2 and FMA the maths library runs kernels of that width or wider, also
// when the processor is newer than the library and unknown to it.
TEST(Blas, TheMathsLibraryRunsTheProcessorsVectorKernels) {
    if (!kernels::usesAvx2()) GTEST_SKIP() << "the processor has no AVX2 and FMA";
    Dl_info where{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(blas().sgemm), &where), 0);
    void* library = ::dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << where.dli_fname;
    const auto coreName = reinterpret_cast<char* (*)()>(::dlsym(library, "openblas_get_corename"));
    ASSERT_NE(coreName, nullptr);
    const std::string core = coreName();
    ::dlclose(library);
    const std::set<std::string> vectorCores = {"Haswell", "Zen", "SkylakeX", "Cooperlake", "SapphireRapids"};
    EXPECT_TRUE(vectorCores.contains(core)) << "the maths library runs its " << core << " kernels";
}

}  // namespace
}  // namespace tovu::vesk
