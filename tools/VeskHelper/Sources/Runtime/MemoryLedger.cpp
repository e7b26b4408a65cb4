#include "Runtime/MemoryLedger.h"

namespace tovu::vesk {

MemoryLedger& MemoryLedger::shared() {
    static MemoryLedger ledger;
    return ledger;
}

void MemoryLedger::becameLive(std::size_t bytes) {
    const std::size_t now = active_.fetch_add(bytes) + bytes;
    std::size_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
}

void MemoryLedger::stoppedLive(std::size_t bytes) { active_.fetch_sub(bytes); }

void MemoryLedger::becameCached(std::size_t bytes) { cache_.fetch_add(bytes); }

void MemoryLedger::stoppedCached(std::size_t bytes) { cache_.fetch_sub(bytes); }

MemoryLedger::Figures MemoryLedger::figures() const {
    return {active_.load(), cache_.load(), peak_.load()};
}

}  // namespace tovu::vesk
