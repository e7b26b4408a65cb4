#pragma once

#include "TovuCore/LLM/LLMModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The product's hosted service.
namespace TovuService {

// The service's base address, "https://…/v1", fixed when the library is built (the build
// setting TOVU_SERVICE_BASE_URL) and the same for the whole process.
const std::string& baseURL();

// The model identifier that lets the hosted service choose the model itself.
inline constexpr std::string_view automaticModel = "auto";
// The header under which a request may name the client build (`client`).
inline constexpr std::string_view clientHeader = "X-Tovu-Client";
// "mac/<short version> (<build>)" from the main bundle's information, "0" for what is missing;
// made once.
const std::string& client();
// The models offered while the hosted service answers: one, "auto", shown as "Tovu".
const std::vector<LLMModel>& betaModels();

}  // namespace TovuService

// The one reader of the hosted services' error bodies, {"error": {"code": …, "message": …}}.
namespace TovuServiceErrorBody {

// The text member `name` of the "error" object, unchanged (also when empty); none for every other
// shape, including numbers and bodies that are not JSON. Never throws.
std::optional<std::string> field(std::string_view name, std::span<const std::uint8_t> body);
std::optional<std::string> field(std::string_view name, std::string_view body);

}  // namespace TovuServiceErrorBody

}  // namespace tovu
