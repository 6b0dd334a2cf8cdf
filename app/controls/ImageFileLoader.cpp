/*
 * Decodes an image file into a pixbuf, either on the calling thread (load) or on the global work
 * queue with the result handed to a completion on the main queue (loadAsync). Both go through
 * decode. It turns away paths that are not regular files and pictures whose header reports a size
 * outside maximumSide and maximumPixels. It then reads the contents with the limit
 * maximumFileBytes, decodes them and applies any embedded orientation. A null pixbuf stands for
 * every kind of failure.
 */
#include "app/controls/ImageFileLoader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"

namespace parlivo {

namespace {

// Both sides must be positive and at most maximumSide. Their product is taken in 64 bits, so it
// cannot overflow int before it is compared with maximumPixels.
bool acceptableSize(int width, int height) {
    return width > 0 && height > 0 && width <= ImageFileLoader::maximumSide &&
           height <= ImageFileLoader::maximumSide &&
           std::int64_t(width) * height <= ImageFileLoader::maximumPixels;
}

// Any thread: plain gdk-pixbuf, a new reference or null.
GdkPixbuf* decode(const std::filesystem::path& path) {
    std::error_code error;
    // With an error_code this does not throw: a missing or unreadable path is simply not a regular
    // file.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    // The header alone tells a picture from anything else, and its size, before any decoding.
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || !acceptableSize(width, height)) return nullptr;
    auto bytes = platform::FileManager::contentsAtPath(path, ImageFileLoader::maximumFileBytes);
    // A failed read and an empty file both give no image.
    if (!bytes || bytes->empty()) return nullptr;

    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The file may have changed since its header was read: the decoder checks again.
    bool tooLarge = false;
    // size-prepared reports the size the loader is about to allocate. An unacceptable one sets the
    // flag and shrinks the target to 1×1, so no large buffer is made before the result is thrown
    // away.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* self, int w, int h, gpointer flag) {
                         if (!acceptableSize(w, h)) {
                             *static_cast<bool*>(flag) = true;
                             gdk_pixbuf_loader_set_size(self, 1, 1);
                         }
                     }),
                     &tooLarge);
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()),
                                                 bytes->size(), nullptr);
    // Close runs even after a failed write, so the loader finishes. Either failure discards the
    // result.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* result = nullptr;
    if (written && closed && !tooLarge) {
        if (GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader))
            result = gdk_pixbuf_apply_embedded_orientation(decoded);  // a new reference
    }
    // The loader's own pixbuf is borrowed and goes with the loader; result keeps the separate
    // reference it was given.
    g_object_unref(loader);
    return result;
}

}  // namespace

void ImageFileLoader::loadAsync(const std::filesystem::path& path,
                                std::function<void(Glib::RefPtr<Gdk::Pixbuf>)> completion) {
    // The decoded pointer travels to the main queue as a raw reference and is wrapped only there,
    // so Glib takes it over on the main thread.
    platform::WorkQueue::global().async([path, completion = std::move(completion)]() mutable {
        GdkPixbuf* pixbuf = decode(path);
        platform::MainQueue::async([pixbuf, completion = std::move(completion)] {
            Glib::RefPtr<Gdk::Pixbuf> image = pixbuf ? Glib::wrap(pixbuf) : Glib::RefPtr<Gdk::Pixbuf>();
            // An empty completion is skipped. A failure reaches the completion as an empty RefPtr.
            if (completion) completion(image);
        });
    });
}

// Blocks the calling thread for the whole read and decode.
Glib::RefPtr<Gdk::Pixbuf> ImageFileLoader::load(const std::filesystem::path& path) {
    GdkPixbuf* pixbuf = decode(path);
    return pixbuf ? Glib::wrap(pixbuf) : Glib::RefPtr<Gdk::Pixbuf>();
}

}  // namespace parlivo
