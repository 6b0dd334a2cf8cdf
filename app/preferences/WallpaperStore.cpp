#include "app/preferences/WallpaperStore.h"

#include <cstdint>
#include <memory>

#include "kit/JPEGEncoding.h"
#include "kit/RGBAImage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"
#include "app/web/Wallpaper.h"

namespace parlivo {

namespace {
constexpr double kWallpaperQuality = 0.95;
// The latest call (main thread only). The file is one per user, so the count is per process.
std::uint64_t latestRequest = 0;
}  // namespace

void storeWallpaper(Wallpaper& wallpaper, Glib::RefPtr<const Gdk::Pixbuf> image, std::function<void(bool)> done) {
    const std::uint64_t request = ++latestRequest;
    if (!image) {
        wallpaper.set(std::nullopt);
        if (done) platform::MainQueue::async([done = std::move(done)] { done(true); });
        return;
    }
    // A plain copy of the pixels crosses to the worker; the pixbuf and its wrapper stay here.
    auto pixels = std::make_shared<tovak::RGBAImage>(tovak::RGBAImage::fromPixbuf(image));
    platform::WorkQueue::global().async([&wallpaper, pixels, request, done = std::move(done)]() mutable {
        auto jpeg = tovak::getJPEGDataWithQuality(*pixels, kWallpaperQuality);
        platform::MainQueue::async([&wallpaper, request, jpeg = std::move(jpeg), done = std::move(done)] {
            if (request != latestRequest) {
                // The user chose again while this one was encoded: theirs is the later choice.
                if (done) done(false);
                return;
            }
            if (jpeg) {
                wallpaper.set(jpeg);
            } else {
                platform::systemLog("The chosen wallpaper could not be converted to JPEG; the previous one is kept",
                                    platform::LogLevel::warning);
            }
            if (done) done(jpeg.has_value());
        });
    });
}

}  // namespace parlivo
