// Downloads the local model as the application does, from the hub and into the application
// support folder given, so that tests can kill it with SIGKILL mid-file and run the next start.
//     VeskDownloaderProbe <hub origin> <application support> [wifiOnly]
// With wifiOnly the run may use only an unmetered connection, as NetworkManager on the system bus
// says; otherwise any. Exits 0 when the run succeeded, 1 with the failure's sentence on standard
// error otherwise.
#include "TovuCore/Intelligence/VeskDownloader.h"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    using tovu::VeskDownloader;
    const bool wifiOnly = argc == 4 && std::string_view(argv[3]) == "wifiOnly";
    if (argc != 3 && !wifiOnly) {
        std::cerr << "usage: VeskDownloaderProbe <hub origin> <application support> [wifiOnly]\n";
        return 2;
    }
    const auto hub = tovu::platform::URL::parse(argv[1]);
    if (!hub) {
        std::cerr << "not a URL: " << argv[1] << "\n";
        return 2;
    }
    VeskDownloader::Configuration configuration{*hub, argv[2], [] { return false; }, false, 30};
    if (wifiOnly) configuration.isMetered = VeskDownloader::Configuration::standard().isMetered;
    VeskDownloader downloader(std::move(configuration));
    std::string failure;
    downloader.onFinished = [&](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            failure = caught.what();
        }
    };
    downloader.start(wifiOnly ? VeskDownloader::Network::wifiOnly : VeskDownloader::Network::any);
    downloader.waitUntilIdle();
    if (!failure.empty()) {
        std::cerr << failure << "\n";
        return 1;
    }
    return 0;
}
