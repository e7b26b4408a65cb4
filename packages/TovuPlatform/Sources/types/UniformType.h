#pragma once

#include <optional>
#include <string_view>

namespace tovu::platform {

struct UniformTypeEntry;

// A file type named by a reverse-DNS identifier ("public.jpeg"), with the types it conforms to.
// A fixed table stands in for a system type registry: it knows the types that notes, captures
// and attachments meet, and nothing else, so an unknown extension has no type.
class UniformType {
public:
    // The type of a file-name extension (without the full stop, any letter case). Only types
    // that conform to data have extensions here.
    static std::optional<UniformType> forFilenameExtension(std::string_view extension);
    static std::optional<UniformType> forIdentifier(std::string_view identifier);

    static UniformType item();
    static UniformType data();
    static UniformType text();
    static UniformType plainText();
    static UniformType markdown();
    static UniformType image();
    static UniformType png();
    static UniformType jpeg();
    static UniformType gif();
    static UniformType pdf();
    static UniformType audiovisualContent();
    static UniformType movie();
    static UniformType video();
    static UniformType audio();
    static UniformType url();
    static UniformType fileURL();
    static UniformType propertyList();

    std::string_view identifier() const;
    std::optional<std::string_view> preferredMIMEType() const;
    std::optional<std::string_view> preferredFilenameExtension() const;

    // Whether this type is the other or descends from it through any chain of parents.
    bool conforms(const UniformType& other) const;

    friend bool operator==(const UniformType& a, const UniformType& b) { return a.entry_ == b.entry_; }

private:
    explicit UniformType(const UniformTypeEntry* entry) : entry_(entry) {}
    static UniformType named(std::string_view identifier);

    const UniformTypeEntry* entry_;
};

}  // namespace tovu::platform
