#pragma once

#include "TovuCore/LLM/OpenAIEndpoints.h"
#include "TovuNetwork/URLLoading/URL.h"

#include "TovuPlatform/base/Error.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The user's own OpenAI-compatible server: turns what is typed into the settings field into the
// base URL the credential bundle keeps. Plain http is allowed only on the user's machine or
// network; the public API itself is no custom host. Pure functions, any thread.
namespace OpenAIAPIHost {

enum class ProblemKind { invalid, needsHTTPS };

class Problem : public CodedError<ProblemKind> {
public:
    explicit Problem(ProblemKind kind);
    friend bool operator==(const Problem& a, const Problem& b) { return a.code() == b.code(); }
};

// The base URL for the typed text: none for blank text or the public API's own "/v1"; throws
// Problem for text that cannot serve.
std::optional<platform::URL> baseURL(std::string_view typed,
                                     const OpenAIEndpoints& endpoints = OpenAIEndpoints::standard());

// Whether a host name or address lies on the user's machine or local network.
bool isPrivateHost(std::string_view host);

// "host" or "host:port"; the whole URL text when it has no host.
std::string displayName(const platform::URL& url);

// The text that goes back into the field for editing.
std::string editableText(const std::optional<platform::URL>& url);

}  // namespace OpenAIAPIHost

// The texts of the product's hosted model service.
namespace TovuIntelligenceCopy {
inline constexpr std::string_view name = "Tovu Intelligence";
inline constexpr std::string_view privacy = "Your notes stay private. They\u2019re never stored or used for training.";
}  // namespace TovuIntelligenceCopy

}  // namespace tovu
