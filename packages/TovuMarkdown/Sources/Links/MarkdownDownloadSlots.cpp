/*
 * Caps concurrent downloads with one process-wide counting semaphore, taken in the constructor and
 * given back in the destructor.
 */
#include "TovuMarkdown/Links/MarkdownDownloadSlots.h"

#include <semaphore>

namespace tovu {
namespace {

std::counting_semaphore<MarkdownDownloadSlot::limit>& slots() {
    // Allocated once and never deleted, so a slot released during static destruction still finds
    // it.
    static std::counting_semaphore<MarkdownDownloadSlot::limit>& instance =
        *new std::counting_semaphore<MarkdownDownloadSlot::limit>(MarkdownDownloadSlot::limit);
    return instance;
}

}  // namespace

MarkdownDownloadSlot::MarkdownDownloadSlot() { slots().acquire(); }

MarkdownDownloadSlot::~MarkdownDownloadSlot() { slots().release(); }

}  // namespace tovu
