#include "TovuCore/LLM/OpenAIAPIHost.h"

#include "TovuCore/LLM/LLMText.h"

#include "TovuPlatform/text/CaseMapping.h"

#include <array>
#include <charconv>
#include <vector>

namespace tovu::OpenAIAPIHost {

namespace {

std::string_view problemSentence(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::invalid:
            return "Enter a valid host, like localhost:11434.";
        case ProblemKind::needsHTTPS:
            return "Use https:// for a host outside your network.";
    }
    return {};
}

// The parts of a URL as RFC 3986 writes them, each exactly as typed. A part that was written,
// even empty, is present.
struct Components {
    std::string scheme;
    std::optional<std::string> userInfo;
    std::string host;  // an IPv6 literal without its brackets
    bool bracketed = false;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Only the characters RFC 3986 allows in the part, with well-formed percent escapes.
bool allowed(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::optional<Components> parseComponents(std::string_view text) {
    Components parts;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    parts.scheme = std::string(text.substr(0, colon));
    for (char c : parts.scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string_view rest = text.substr(colon + 1);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
        if (!allowed(*parts.fragment, ":@/?")) return std::nullopt;
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
        if (!allowed(*parts.query, ":@/?")) return std::nullopt;
    }
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    if (!allowed(parts.path, ":@/")) return std::nullopt;

    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userInfo = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
        if (!allowed(*parts.userInfo, ":")) return std::nullopt;
    }
    std::string_view portText;
    bool hasPort = false;
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
        parts.bracketed = true;
        for (char c : parts.host) {
            if (!isHex(c) && c != ':' && c != '.') return std::nullopt;
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        const auto portColon = authority.find(':');
        parts.host = std::string(authority.substr(0, portColon));
        if (portColon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(portColon + 1);
        }
        if (!allowed(parts.host, "")) return std::nullopt;
    }
    if (hasPort) {
        for (char c : portText) {
            if (!isDigit(c)) return std::nullopt;
        }
        if (!portText.empty()) parts.port = std::string(portText);
    }
    return parts;
}

std::string apiPath(std::string path) {
    while (path.ends_with('/')) path.pop_back();
    for (std::string_view ending : {"/responses", "/chat/completions", "/models"}) {
        if (path.ends_with(ending)) {
            path.resize(path.size() - ending.size());
            break;
        }
    }
    return path.empty() ? "/v1" : path;
}

std::optional<int> octet(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
        if (!isDigit(c)) return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value > 255) return std::nullopt;
    return value;
}

}  // namespace

Problem::Problem(ProblemKind kind) : CodedError(kind, std::string(problemSentence(kind))) {}

bool isPrivateHost(std::string_view typedHost) {
    std::string_view bare = typedHost;
    while (!bare.empty() && (bare.front() == '[' || bare.front() == ']')) bare.remove_prefix(1);
    while (!bare.empty() && (bare.back() == '[' || bare.back() == ']')) bare.remove_suffix(1);
    const std::string host = platform::lowercased(bare);
    if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local")) return true;
    if (host.find(':') != std::string::npos) {
        if (host == "::1") return true;
        for (std::string_view prefix : {"fc", "fd", "fe8", "fe9", "fea", "feb"}) {
            if (host.starts_with(prefix)) return true;
        }
        return false;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = host;
    for (;;) {
        const auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    if (parts.size() == 4) {
        std::array<int, 4> numbers{};
        bool isAddress = true;
        for (std::size_t i = 0; i < 4 && isAddress; ++i) {
            const auto number = octet(parts[i]);
            isAddress = number.has_value();
            if (number) numbers[i] = *number;
        }
        if (isAddress) {
            const int a = numbers[0], b = numbers[1];
            return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
                   (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
        }
    }
    return host.find('.') == std::string::npos;
}

std::optional<platform::URL> baseURL(std::string_view typed, const OpenAIEndpoints& endpoints) {
    std::string text = trimmingWhitespace(typed);
    if (text.empty()) return std::nullopt;
    const bool hadScheme = text.find("://") != std::string::npos;
    if (!hadScheme) text = "http://" + text;
    auto parts = parseComponents(text);
    if (!parts) throw Problem(ProblemKind::invalid);
    const std::string host = platform::lowercased(parts->host);
    if (host.empty()) throw Problem(ProblemKind::invalid);
    if (parts->userInfo || parts->query || parts->fragment) throw Problem(ProblemKind::invalid);
    const bool isPrivate = isPrivateHost(host);
    if (!hadScheme) parts->scheme = isPrivate ? "http" : "https";
    const std::string scheme = platform::lowercased(parts->scheme);
    if (scheme == "http") {
        if (!isPrivate) throw Problem(ProblemKind::needsHTTPS);
    } else if (scheme != "https") {
        throw Problem(ProblemKind::invalid);
    }
    const std::string path = apiPath(parts->path);
    std::string formed = parts->scheme + "://" + (parts->bracketed ? "[" + parts->host + "]" : parts->host);
    if (parts->port) formed += ":" + *parts->port;
    formed += path;
    auto url = platform::URL::parse(formed);
    if (!url) throw Problem(ProblemKind::invalid);
    if (host == endpoints.publicAPIHost() && path == "/v1") return std::nullopt;
    return url;
}

std::string displayName(const platform::URL& url) {
    const auto parts = parseComponents(url.absoluteString());
    if (!parts || parts->host.empty()) return url.absoluteString();
    return parts->port ? parts->host + ":" + *parts->port : parts->host;
}

std::string editableText(const std::optional<platform::URL>& url) { return url ? url->absoluteString() : ""; }

}  // namespace tovu::OpenAIAPIHost
