/*
 * Checks that colours built by tovuAdaptive and tovuDynamic pick their light or dark value when
 * they are resolved, not when they are made. Each test builds or fetches a colour, resolves it
 * against a ui::Appearance and compares the outcome with a plain ui::Color. The high contrast
 * appearances count as their light or dark counterpart. The last test shares one colour among
 * threads.
 */
#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using Name = ui::Appearance::Name;

// Channels become fractions of 255, so the byte 163 is about 0.639; alpha is already a fraction
// and passes unchanged.
ui::Color rgb(int red, int green, int blue, double alpha = 1) {
    return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

TEST(AdaptiveColorsTests, resolvesTheLightOrDarkValueByTheAppearancesBestMatch) {
    const auto colour = tovuAdaptive(0xA30034, 0x82D2CE, 1);
    const std::pair<Name, ui::Color> cases[] = {
        {Name::light, rgb(163, 0, 52)},
        {Name::dark, rgb(130, 210, 206)},
        {Name::highContrastDark, rgb(130, 210, 206)},
        {Name::highContrastLight, rgb(163, 0, 52)},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(colour.resolved(ui::Appearance(name)), expected) << static_cast<int>(name);
    // All three bytes and the alpha reach the colour.
    EXPECT_EQ(tovuAdaptive(0x010203, 0xFFFEFD, 0.25).resolved(ui::Appearance(Name::light)), rgb(1, 2, 3, 0.25));
    EXPECT_EQ(tovuAdaptive(0x010203, 0xFFFEFD, 0.25).resolved(ui::Appearance(Name::dark)), rgb(255, 254, 253, 0.25));
}

TEST(AdaptiveColorsTests, dynamicProvidersSeeDarkOnlyForDarkAppearances) {
    // Declared before the colour because the provider holds a reference to it, so it must live
    // longer.
    std::vector<bool> seen;
    const auto colour = tovuDynamic([&seen](bool isDark) {
        seen.push_back(isDark);
        return ui::Color::black();
    });
    for (const auto name : {Name::light, Name::dark, Name::highContrastLight, Name::highContrastDark})
        colour.resolved(ui::Appearance(name));
    // The exact list also fixes the number of calls: one for each resolve, with no answer reused
    // from an earlier one.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
}

TEST(AdaptiveColorsTests, codeFillsHaveTheirFixedValues) {
    EXPECT_EQ(inlineCodeFillColor().resolved(ui::Appearance(Name::dark)), ui::Color::white().withAlpha(0.08));
    EXPECT_EQ(inlineCodeFillColor().resolved(ui::Appearance(Name::light)), ui::Color::black().withAlpha(0.05));
    EXPECT_EQ(codeSlabFillColor().resolved(ui::Appearance(Name::highContrastDark)),
              ui::Color::white().withAlpha(0.045));
    EXPECT_EQ(codeSlabFillColor().resolved(ui::Appearance(Name::light)), ui::Color::black().withAlpha(0.025));
}

TEST(AdaptiveColorsTests, resolvesOnManyThreadsAtOnce) {
    const auto colour = tovuAdaptive(0x112233, 0x445566, 1);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Neighbouring threads start on opposite appearances and then alternate, so light
                // and dark are asked of the same colour concurrently.
                const bool dark = (t + i) % 2 == 0;
                const auto resolved = colour.resolved(ui::Appearance(dark ? Name::dark : Name::light));
                if (resolved != (dark ? rgb(0x44, 0x55, 0x66) : rgb(0x11, 0x22, 0x33))) ++wrong;
            }
        });
    }
    // All threads must end before the count is read and before the locals they captured by
    // reference go away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tovu
