#pragma once

#include <string>

namespace tovu {

// The product's hosted service.
namespace TovuService {

// The service's base address, "https://…/v1", fixed when the library is built (the build
// setting TOVU_SERVICE_BASE_URL) and the same for the whole process.
const std::string& baseURL();

}  // namespace TovuService

}  // namespace tovu
