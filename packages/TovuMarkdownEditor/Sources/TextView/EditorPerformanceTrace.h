#pragma once

#include "TovuPlatform/log/Signposter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tovu {

// How long a keystroke takes to reach the screen, as signpost intervals on subsystem
// "app.tovu.mac", category "EditorPerformance": "InputToFirstDraw" ends at the first draw after
// the text changed, "InputToStyledDraw" at the first draw after the change's restyling finished;
// both begin "length=<n>" (with " synthetic=true" for a change no key began) and end
// "changed=true", or "changed=false" for a key that changed nothing. A finished restyle emits
// "StylingCompleted" with "invalidated=<n>" while samples wait for their styled draw.
//
// Contract: main thread only; the trace measures nothing itself, the trace tools pair the lines.
class EditorPerformanceTrace {
public:
    explicit EditorPerformanceTrace(
        const std::filesystem::path& marker = std::filesystem::path(platform::Signposter::defaultMarker));

    void inputBegan(std::int64_t documentLength);
    void textChanged(std::int64_t documentLength);
    void inputEndedWithoutEdit();
    void didDraw();
    // A restyle of `invalidatedLength` units finished.
    void stylingFinished(std::int64_t invalidatedLength);

    bool stylingCompleted() const { return stylingCompleted_; }
    std::size_t awaitingFirstDraw() const { return awaitingFirstDraw_.size(); }
    std::size_t awaitingStyledDraw() const { return awaitingStyledDraw_.size(); }

private:
    struct Sample {
        std::uint64_t id;
        std::int64_t documentLength;
    };
    Sample begin(std::int64_t documentLength, bool synthetic);

    std::unique_ptr<platform::Signposter> log_;
    std::optional<Sample> provisional_;
    std::vector<Sample> awaitingFirstDraw_;
    std::vector<Sample> awaitingStyledDraw_;
    bool stylingCompleted_ = false;
};

}  // namespace tovu
