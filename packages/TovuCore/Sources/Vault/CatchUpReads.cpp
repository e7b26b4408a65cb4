/*
 * Runs note reads on a small thread pool and hands each outcome back through a future. Each task
 * asks whether the file is only in the cloud, then either requests the download and fails, or
 * reads the text.
 */
#include "TovuCore/Vault/CatchUpReads.h"

#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {

namespace fs = std::filesystem;

CatchUpReads::CloudOnly::CloudOnly(fs::path url)
    : Error("“" + url.native() + "” is only in the cloud; its download was requested."), url_(std::move(url)) {}

CatchUpReads::NotText::NotText(const fs::path& url) : Error("“" + url.native() + "” is not UTF-8 text.") {}

CatchUpReads::CatchUpReads(IsCloudOnly isCloudOnly, RequestDownload requestDownload, ReadText readText)
    : functions_(std::make_shared<const Functions>(Functions{
          isCloudOnly ? std::move(isCloudOnly) : IsCloudOnly(CloudFiles::isCloudOnly),
          requestDownload ? std::move(requestDownload) : RequestDownload(CloudFiles::requestDownload),
          readText ? std::move(readText) : ReadText([](const fs::path& url) {
              std::string text = platform::readFile(url);
              if (!platform::isWellFormedUTF8(text)) throw NotText(url);
              return text;
          }),
      })) {}

CatchUpReads& CatchUpReads::shared() {
    static CatchUpReads* reads = new CatchUpReads();  // lives as long as the process
    return *reads;
}

std::future<std::string> CatchUpReads::text(const fs::path& url) {
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = promise->get_future();
    // The task captures the functions and the promise by shared pointer, not `this`, so both live
    // until it has run.
    queue_.async([functions = functions_, promise, url] {
        try {
            if (functions->isCloudOnly(url)) {
                functions->requestDownload(url);
                throw CloudOnly(url);
            }
            promise->set_value(functions->readText(url));
        } catch (...) {
            // Errors from any of the three functions reach the caller through the future instead
            // of escaping on a pool thread.
            promise->set_exception(std::current_exception());
        }
    });
    return result;
}

}  // namespace tovu
