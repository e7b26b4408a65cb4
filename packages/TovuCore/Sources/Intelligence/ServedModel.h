#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Which model really answered: code that sees a service's answer notes the model it names, and
// the caller that started the work collects the last name noted while its operation ran. The
// slot is bound to the calling thread for the length of `collecting`, since provider calls block
// on the thread that made them; a note from another thread is not collected.
namespace tovu::ServedModel {

class Slot {
public:
    void store(std::string model) {
        std::lock_guard guard(lock_);
        model_ = std::move(model);
    }
    std::optional<std::string> model() const {
        std::lock_guard guard(lock_);
        return model_;
    }

private:
    mutable std::mutex lock_;
    std::optional<std::string> model_;
};

namespace detail {

Slot* boundSlot();
// Binds a slot to this thread and puts the previous binding back when it goes away.
class Binding {
public:
    explicit Binding(Slot& slot);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    Slot* previous_;
};

}  // namespace detail

template <typename T>
struct Collected {
    T value;
    std::optional<std::string> model;
};

// Runs `operation` with a fresh slot bound; its exceptions pass through unchanged.
template <typename Operation>
auto collecting(Operation&& operation) -> Collected<decltype(operation())> {
    Slot slot;
    detail::Binding binding(slot);
    auto value = std::forward<Operation>(operation)();
    return {std::move(value), slot.model()};
}

// Records `model` in the slot bound to this thread; none, empty text or no slot does nothing.
void note(std::optional<std::string_view> model);

}  // namespace tovu::ServedModel
