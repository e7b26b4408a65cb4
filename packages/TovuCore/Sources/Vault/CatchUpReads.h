#pragma once

#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/queues/ThreadPool.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace tovu {

// Bulk reads of note text (the search indexer's catch-up pass) through a queue that reads at most
// two files at once and turns a cloud-only file into a download request and an immediate failure
// instead of a read that would wait for the network.
class CatchUpReads {
public:
    static constexpr std::size_t maximumConcurrentReads = 2;

    // The file is only in the cloud; its download has been asked for.
    class CloudOnly : public Error {
    public:
        explicit CloudOnly(std::filesystem::path url);
        const std::filesystem::path& url() const { return url_; }
        friend bool operator==(const CloudOnly& a, const CloudOnly& b) { return a.url_ == b.url_; }

    private:
        std::filesystem::path url_;
    };

    // The file's bytes are not UTF-8 text.
    class NotText : public Error {
    public:
        explicit NotText(const std::filesystem::path& url);
    };

    using IsCloudOnly = std::function<bool(const std::filesystem::path&)>;
    using RequestDownload = std::function<void(const std::filesystem::path&)>;
    using ReadText = std::function<std::string(const std::filesystem::path&)>;

    // Empty functions stand for the defaults: CloudFiles' presence and download request, and a
    // whole-file read that refuses bytes that are not UTF-8. The functions run on the queue's
    // threads.
    explicit CatchUpReads(IsCloudOnly isCloudOnly = {}, RequestDownload requestDownload = {}, ReadText readText = {});

    static CatchUpReads& shared();

    // The file's text, or CloudOnly, or the reader's own error. Reads start in the order they were
    // asked for; one that has started runs to its end even when nobody waits for it any more.
    std::future<std::string> text(const std::filesystem::path& url);

private:
    struct Functions {
        IsCloudOnly isCloudOnly;
        RequestDownload requestDownload;
        ReadText readText;
    };
    std::shared_ptr<const Functions> functions_;
    platform::ThreadPool queue_{maximumConcurrentReads};
};

}  // namespace tovu
