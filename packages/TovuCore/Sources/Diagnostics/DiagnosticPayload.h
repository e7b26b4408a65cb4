#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "TovuPlatform/base/Date.h"

namespace tovu {

// One crash or hang report of an earlier run, as JSON text. The crash signal handler and the
// hang watchdog write this shape into the pending folder; the crash and hang diagnostics read it.
//
//   { "timeStampBegin": ISO 8601, "timeStampEnd": ISO 8601,
//     "crashDiagnostics": [ { "diagnosticMetaData": { "appVersion", "signal", "exceptionCode",
//                                                     "terminationReason" },
//                             "callStackTree": { "callStackPerThread": true, "callStacks": [
//                               { "threadAttributed": true, "callStackRootFrames": [
//                                 { "binaryName", "binaryUUID", "offsetIntoBinaryTextSegment",
//                                   "address" } ] } ] } } ],
//     "hangDiagnostics": [ { "diagnosticMetaData": { "appVersion", "hangDuration" (seconds) } } ] }
struct DiagnosticPayload {
    std::string json;       // the bytes as written, handed on unchanged
    nlohmann::json object;  // the parsed form; an object

    // Parses payload text; nothing when it is not a JSON object.
    static std::optional<DiagnosticPayload> parse(std::string json);

    // "timeStampBegin" or "timeStampEnd"; nothing when absent or not ISO 8601.
    std::optional<Date> timeStamp(std::string_view key) const;
    // "crashDiagnostics" or "hangDiagnostics"; an empty array when absent or not an array.
    const nlohmann::json& diagnostics(std::string_view key) const;
};

// The keys of the payload shape above, shared by its writers and readers.
namespace DiagnosticPayloadKey {
inline constexpr std::string_view timeStampBegin = "timeStampBegin";
inline constexpr std::string_view timeStampEnd = "timeStampEnd";
inline constexpr std::string_view crashDiagnostics = "crashDiagnostics";
inline constexpr std::string_view hangDiagnostics = "hangDiagnostics";
inline constexpr std::string_view metaData = "diagnosticMetaData";
inline constexpr std::string_view appVersion = "appVersion";
inline constexpr std::string_view signal = "signal";
inline constexpr std::string_view exceptionCode = "exceptionCode";
inline constexpr std::string_view exceptionType = "exceptionType";
inline constexpr std::string_view exceptionReason = "exceptionReason";
inline constexpr std::string_view composedMessage = "composedMessage";
inline constexpr std::string_view terminationReason = "terminationReason";
inline constexpr std::string_view hangDuration = "hangDuration";
inline constexpr std::string_view callStackTree = "callStackTree";
inline constexpr std::string_view callStackPerThread = "callStackPerThread";
inline constexpr std::string_view callStacks = "callStacks";
inline constexpr std::string_view threadAttributed = "threadAttributed";
inline constexpr std::string_view callStackRootFrames = "callStackRootFrames";
inline constexpr std::string_view binaryName = "binaryName";
inline constexpr std::string_view binaryUUID = "binaryUUID";
inline constexpr std::string_view offsetIntoBinaryTextSegment = "offsetIntoBinaryTextSegment";
inline constexpr std::string_view address = "address";
}  // namespace DiagnosticPayloadKey

}  // namespace tovu
