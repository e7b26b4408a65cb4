/*
 * Cuts the mermaid fences out of each generated diagram type's guide and has the diagram store
 * render them one by one. The table of types supplies both the test parameters and the expected
 * number of fences, which is checked before rendering so that an example the extraction missed
 * cannot pass unnoticed.
 */
#include "TovuCore/AgentTools/AgentDiagramGuide.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuViews/Agent/AgentDiagramChecking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovu {
namespace {

// The sources of the ```mermaid fences of a text, as the model reads them.
std::vector<std::string> fencedSources(const std::string& text) {
    std::vector<std::string> sources;
    const std::string open = "```mermaid\n", close = "\n```";
    for (auto start = text.find(open); start != std::string::npos; start = text.find(open, start)) {
        // In "```mermaid\nA\n```" the source starts at 11 and the closing mark is found at 12,
        // giving "A" without its line break; the next search starts at 16.
        start += open.size();
        const auto end = text.find(close, start);
        if (end == std::string::npos) break;
        sources.push_back(text.substr(start, end - start));
        start = end + close.size();
    }
    return sources;
}

class AgentDiagramGuideRendering : public ::testing::TestWithParam<std::string> {};

// Every example a type's guide shows, its cheat sheet's included, is drawn by the editor's own
// diagram renderer exactly as the model reads it, at a note's width.
TEST_P(AgentDiagramGuideRendering, EveryExampleOfTheGuideRendersAsWritten) {
    const auto guide = AgentDiagramGuide::guide(GetParam());
    ASSERT_TRUE(guide);
    const auto sources = fencedSources(*guide);
    // The parameter comes from this same table through identifiers(), so a row is found and needs
    // no check against the end.
    const auto& row = *std::find_if(AgentDiagramGuide::generated().begin(), AgentDiagramGuide::generated().end(),
                                    [&](const auto& type) { return type.identifier == GetParam(); });
    const bool hasSheet = AgentDiagramGuide::cheatSheets().count(row.identifier) != 0;
    ASSERT_EQ(sources.size(), row.examples.size() + (hasSheet ? 1 : 0)) << *guide;
    for (const auto& source : sources) {
        const std::string answer = MarkdownDiagramStore::check(source, agentDiagramWidth);
        EXPECT_TRUE(answer.starts_with("Renders: ")) << answer << "\n" << source;
        EXPECT_TRUE(source.starts_with(row.keyword) || source.starts_with("---\n") ||
                    (row.identifier == "railroad" && source.starts_with("railroad-")))
            << "an example starts with its keyword or its front matter:\n"
            << source;
    }
}

std::vector<std::string> identifiers() {
    std::vector<std::string> all;
    for (const auto& type : AgentDiagramGuide::generated()) all.emplace_back(type.identifier);
    return all;
}

// GoogleTest accepts only unique names of letters, digits and underscores here, so each identifier
// must be one.
INSTANTIATE_TEST_SUITE_P(Types, AgentDiagramGuideRendering, ::testing::ValuesIn(identifiers()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tovu
