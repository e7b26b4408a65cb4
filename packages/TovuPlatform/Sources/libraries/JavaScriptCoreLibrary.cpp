/*
 * Fills a table of JavaScriptCore function pointers through the shared loader, expanding one
 * lookup per name in the header's list, so names added there need no edit here.
 */
#include "TovuPlatform/libraries/JavaScriptCoreLibrary.h"

namespace tovu::platform::detail {

const JavaScriptCoreFunctions& javaScriptCore() {
    return loadedLibraries<JavaScriptCoreFunctions>("JavaScriptCore", {TOVU_JAVASCRIPTCORE_LIBRARY},
                                                    [](JavaScriptCoreFunctions& functions, const auto& find) {
                                                        TOVU_JAVASCRIPTCORE_FUNCTIONS(TOVU_LIBRARY_LOOKUP)
                                                    });
}

}  // namespace tovu::platform::detail
