#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu::ui {

// Typed data to copy and paste: each type names one representation, its bytes kept exactly. The
// general pasteboard is the system clipboard once a backend is installed (the Qt adapter does),
// in memory before.
class Pasteboard {
public:
    using Contents = std::vector<std::pair<std::string, std::string>>;  // type, bytes; in the writer's order

    static const std::string string;  // UTF-8 text
    static const std::string html;
    static const std::string fileURL;  // one file:// URL per line
    static const std::string png;
    static const std::string tiff;
    static const std::string markdown;  // the editor's own type, "app.tovu.markdown"

    // Where contents live outside this process.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual void write(const Contents& contents) = 0;
        virtual Contents read() const = 0;
        // Bumps whenever someone else changes the contents.
        virtual std::int64_t changeCount() const = 0;
    };

    Pasteboard() = default;
    static Pasteboard& general();

    void setBackend(std::shared_ptr<Backend> backend) { backend_ = std::move(backend); }

    // Empties the pasteboard for a new write; returns the new change count.
    std::int64_t clearContents();
    // Adds one representation to what was last cleared.
    void setData(const std::string& type, std::string bytes);
    void setString(const std::string& text, const std::string& type = Pasteboard::string) { setData(type, text); }

    std::vector<std::string> types() const;
    std::optional<std::string> data(const std::string& type) const;
    std::optional<std::string> stringForType(const std::string& type = Pasteboard::string) const { return data(type); }
    // The first of `types` the pasteboard holds.
    std::optional<std::string> availableType(const std::vector<std::string>& types) const;
    std::int64_t changeCount() const;

private:
    Contents contents() const;
    Contents local_;
    std::int64_t changes_ = 0;
    std::shared_ptr<Backend> backend_;
};

}  // namespace tovu::ui
