#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardPictures.h"

#include "TovuMarkdown/Places/MarkdownVisitTime.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardDrawing.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuUI/Graphics/PixelRuns.h"
#include "TovuUI/Graphics/QPainterContext.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace tovu::MarkdownPlaceCardPictures {
namespace {

using ui::Rect;

// Beyond this side in device pixels a card is drawn directly: its picture would cost more memory
// than a frame saves.
constexpr double largestSide = 4096;

struct Entry {
    std::string key;
    ui::PixelRuns pixels;                   // premultiplied, at the device's density
    MarkdownMapSnapshotStore::Picture map;  // held so its address names no other picture while kept
};

struct Cache {
    std::list<Entry> entries;  // most recently drawn first
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    std::size_t bytes = 0, limit = std::size_t{128} << 20;
    std::size_t hits = 0, misses = 0;

    void evict() {
        while (bytes > limit && !entries.empty()) {
            bytes -= static_cast<std::size_t>(entries.back().pixels.image().sizeInBytes());
            index.erase(entries.back().key);
            entries.pop_back();
        }
    }
};

Cache& cache() {
    thread_local Cache c;
    return c;
}

// The map picture the card would draw, as the drawing asks for it.
MarkdownMapSnapshotStore::Picture mapPicture(const MarkdownRichLink& link, const MarkdownMapPlace& place,
                                             const Rect& rect, bool dark, MarkdownMapSnapshotStore* maps) {
    if (!maps) return nullptr;
    const Rect map(rect.minX(), rect.minY(), rect.width(),
                   std::max(rect.height() - MarkdownPlaceCardDrawing::captionHeight, 0.0));
    if (place.provider == MarkdownMapPlace::Provider::google) {
        const auto url = platform::URL::parse(link.url);
        return url ? maps->previewImage(*url) : nullptr;
    }
    return maps->image(place, map.size, dark);
}

// The card's surface as a plain fill draws it onto clear pixels: most of a picture is this pixel,
// which is then blended without reading the picture.
QRgb plainSurface(const ui::Appearance& appearance) {
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    {
        QPainter p(&probe);
        ui::QPainterContext context(p, 1, true, appearance);
        context.setFillColor(MarkdownLayoutManager::richLinkSurface(std::nullopt));
        ui::Path whole;
        whole.addRect(Rect(-1, -1, 3, 3));
        context.fill(whole);
    }
    return reinterpret_cast<const QRgb*>(probe.constScanLine(0))[0];
}

// Fixed-size values, each as its bytes: the key's numbers always take the same room.
template <class... Values>
void appendBytes(std::string& key, const Values&... values) {
    (key.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
}

void appendField(std::string& key, const std::optional<std::string>& field) {
    key += field ? 'y' : 'n';
    if (field) key += *field;
    key += '\0';
}

}  // namespace

void draw(ui::GraphicsContext& context, const MarkdownRichLink& link, const MarkdownMapPlace& place, const Rect& rect,
          MarkdownMapSnapshotStore* maps) {
    auto* painter = dynamic_cast<ui::QPainterContext*>(&context);
    const ui::AffineTransform& m = context.ctm();
    const double scale = painter ? painter->devicePixelRatio() : 0;
    const bool translated = m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && context.isFlipped();
    if (!painter || !translated || context.state().alpha != 1 || !(scale > 0) || !(rect.width() > 60) ||
        !(rect.height() > 98) || !std::isfinite(rect.minX() + m.tx) || !std::isfinite(rect.minY() + m.ty) ||
        rect.width() * scale > largestSide || rect.height() * scale > largestSide)
        return MarkdownPlaceCardDrawing::drawPlace(context, link, place, rect, maps);

    // Where the card falls among device pixels: a whole-pixel origin and what is left within one,
    // which the picture is drawn at so it copies onto the same pixels a direct drawing covers.
    const double x = (rect.minX() + m.tx) * scale, y = (rect.minY() + m.ty) * scale;
    const double originX = std::floor(x), originY = std::floor(y);
    const double offsetX = x - originX, offsetY = y - originY;
    const int width = static_cast<int>(std::ceil(offsetX + rect.width() * scale));
    const int height = static_cast<int>(std::ceil(offsetY + rect.height() * scale));
    const bool dark = context.appearance().isDark();
    std::optional<std::string> visit;
    if (link.at) visit = MarkdownVisitTime::display(*link.at, Date::now(), platform::currentLocaleIdentifier());
    // The key is made for every card of every frame: its numbers go in as their bytes, since
    // formatting them as text took a third of a frame's time outside the blend.
    const auto keyFor = [&](const MarkdownMapSnapshotStore::Picture& map) {
        std::string key;
        key.reserve(96 + link.url.size() + link.title.size());
        appendBytes(key, rect.width(), rect.height(), scale, offsetX, offsetY, dark, place.provider, place.latitude,
                    place.longitude, reinterpret_cast<std::uintptr_t>(map.get()));
        key += link.url;
        key += '\0';
        key += link.title;
        key += '\0';
        appendField(key, place.name);
        appendField(key, link.description);
        appendField(key, visit);
        return key;
    };

    Cache& c = cache();
    if (const auto found = c.index.find(keyFor(mapPicture(link, place, rect, dark, maps))); found != c.index.end()) {
        ++c.hits;
        c.entries.splice(c.entries.begin(), c.entries, found->second);
    } else {
        ++c.misses;
        QImage drawn(width, height, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        drawn.setDevicePixelRatio(scale);
        {
            QPainter p(&drawn);
            ui::QPainterContext offscreen(p, height / scale, true, context.appearance());
            MarkdownPlaceCardDrawing::drawPlace(
                offscreen, link, place, Rect(offsetX / scale, offsetY / scale, rect.width(), rect.height()), maps);
        }
        // The picture is kept for the map the drawing found, asked again: asking for a missing map
        // may have brought it at once, in which case the drawing holds it.
        auto map = mapPicture(link, place, rect, dark, maps);
        std::string key = keyFor(map);
        if (const auto same = c.index.find(key); same != c.index.end()) {
            c.bytes -= static_cast<std::size_t>(same->second->pixels.image().sizeInBytes());
            c.entries.erase(same->second);
            c.index.erase(same);
        }
        c.bytes += static_cast<std::size_t>(drawn.sizeInBytes());
        c.entries.push_front(
            Entry{key, ui::PixelRuns(std::move(drawn), plainSurface(context.appearance())), std::move(map)});
        c.index.emplace(std::move(key), c.entries.begin());
    }
    const Entry& entry = c.entries.front();
    painter->drawPixels(entry.pixels, {originX / scale - m.tx, originY / scale - m.ty});
    // Evicting after the copy keeps a card larger than the whole limit drawable.
    c.evict();
}

Stats stats() {
    const Cache& c = cache();
    return {c.entries.size(), c.bytes, c.hits, c.misses};
}

void reset(std::size_t byteLimit) {
    Cache& c = cache();
    c.entries.clear();
    c.index.clear();
    c.bytes = 0;
    c.hits = c.misses = 0;
    c.limit = byteLimit;
}

}  // namespace tovu::MarkdownPlaceCardPictures
