#include "TovuPlatform/image/VipsStart.h"

#include <vips/vips8>

#include <mutex>

namespace tovu::platform::detail {

void startVips() {
    static std::once_flag started;
    std::call_once(started, [] {
        VIPS_INIT("tovu");
        // Pictures come from synced vaults: loaders libvips does not trust with hostile files
        // (ImageMagick's above all) never run in this process.
        vips_block_untrusted_set(TRUE);
        // Save SVG, which librsvg reads (a parser written for untrusted input) and which the
        // attachments need; libvips counts it among the untrusted ones.
        vips_operation_block_set("VipsForeignLoadSvg", FALSE);
        // A file replaced under the same name must not come back from the operation cache.
        vips_cache_set_max(0);
        // Each worker keeps its own buffers along a pipeline: with one per core an 8000 by 6000
        // photo shrunk while it loads took 80 MB beside the 28 MB of one worker, for no gain in
        // time on pictures this size. A VIPS_CONCURRENCY the user set still wins.
        if (g_getenv("VIPS_CONCURRENCY") == nullptr && vips_concurrency_get() > 4) vips_concurrency_set(4);
    });
}

}  // namespace tovu::platform::detail
