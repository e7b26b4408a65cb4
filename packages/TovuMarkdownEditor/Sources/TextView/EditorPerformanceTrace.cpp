/*
 * Times input to screen with two signpost intervals per sample, opened together and closed by
 * later draws. inputBegan() opens a provisional pair, which textChanged() moves to both waiting
 * lists or inputEndedWithoutEdit() closes. didDraw() ends the first-draw intervals at once, but
 * the styled ones only once stylingFinished() has set the flag.
 */
#include "TovuMarkdownEditor/TextView/EditorPerformanceTrace.h"

#include <string>

namespace tovu {
namespace {

constexpr std::string_view firstDraw = "InputToFirstDraw";
constexpr std::string_view styledDraw = "InputToStyledDraw";

}  // namespace

EditorPerformanceTrace::EditorPerformanceTrace(const std::filesystem::path& marker)
    : log_(std::make_unique<platform::Signposter>("app.tovu.mac", "EditorPerformance", marker)) {}

EditorPerformanceTrace::Sample EditorPerformanceTrace::begin(std::int64_t documentLength, bool synthetic) {
    // Both intervals share this id and are told apart by name.
    const Sample sample{platform::Signposter::makeSignpostID(), documentLength};
    const std::string message = "length=" + std::to_string(documentLength) + (synthetic ? " synthetic=true" : "");
    log_->beginInterval(firstDraw, sample.id, message);
    log_->beginInterval(styledDraw, sample.id, message);
    return sample;
}

void EditorPerformanceTrace::inputBegan(std::int64_t documentLength) {
    // A key still pending is closed first, or its intervals would stay open.
    inputEndedWithoutEdit();
    provisional_ = begin(documentLength, false);
}

void EditorPerformanceTrace::textChanged(std::int64_t documentLength) {
    // A second change under one key finds no provisional sample left and opens a synthetic one.
    Sample sample = provisional_ ? *provisional_ : begin(documentLength, true);
    provisional_.reset();
    awaitingFirstDraw_.push_back(sample);
    awaitingStyledDraw_.push_back(sample);
    // A restyle finished before this change must not let the next draw end this change's styled
    // interval.
    stylingCompleted_ = false;
}

void EditorPerformanceTrace::inputEndedWithoutEdit() {
    if (!provisional_) return;
    log_->endInterval(firstDraw, provisional_->id, "changed=false");
    log_->endInterval(styledDraw, provisional_->id, "changed=false");
    provisional_.reset();
}

void EditorPerformanceTrace::didDraw() {
    for (const auto& sample : awaitingFirstDraw_) log_->endInterval(firstDraw, sample.id, "changed=true");
    awaitingFirstDraw_.clear();
    if (!stylingCompleted_) return;
    for (const auto& sample : awaitingStyledDraw_) log_->endInterval(styledDraw, sample.id, "changed=true");
    awaitingStyledDraw_.clear();
    stylingCompleted_ = false;
}

void EditorPerformanceTrace::stylingFinished(std::int64_t invalidatedLength) {
    if (awaitingStyledDraw_.empty()) return;
    stylingCompleted_ = true;
    log_->emitEvent("StylingCompleted", "invalidated=" + std::to_string(invalidatedLength));
}

}  // namespace tovu
