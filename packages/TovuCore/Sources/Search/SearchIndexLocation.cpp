#include "TovuCore/Search/SearchIndexLocation.h"

namespace tovu::SearchIndexLocation {

platform::Uuid identity(std::string_view path) { return platform::Uuid::fromSHA256(path); }

}  // namespace tovu::SearchIndexLocation
