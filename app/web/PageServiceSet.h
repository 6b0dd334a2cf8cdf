#pragma once

#include <memory>

namespace parlivo {

class DownloadController;
class PageMessageDispatcher;
class PagePermissionRequests;
class PageServiceHost;
class WQAlertCenter;
class WQAudioRecorder;
class WQLocalWebStore;
class WQNotificationCenter;
class WQPatchJSHandler;
class WQWebMediaController;

// The objects the page talks to: each script-message handler under its name, what the page bridge
// hands its requests to, and the page's permission requests. The composition root (the shell's
// MainPage) makes them, wires them and keeps them for the window's life; the page loader and the
// view controller hold them weakly. The page loader names the handlers in each web view it makes
// and hands them that web view; it makes none of them.
struct PageServiceSet {
    // The page bridge's channels ("incomingMessageHandler", "logHandler", "eventHandler",
    // "audioHandler", "ffmpegHandler"), and the services it hands the requests to.
    std::shared_ptr<PageMessageDispatcher> bridge;
    std::shared_ptr<PageServiceHost> services;
    // Where a navigation that is a file goes (the services' save panel and fetch).
    std::shared_ptr<DownloadController> downloads;
    std::shared_ptr<WQLocalWebStore> localWebStore;          // "localWebStore"
    std::shared_ptr<WQAlertCenter> alerts;                    // "WQAlertHandler", the page's alerts
    std::shared_ptr<WQNotificationCenter> notificationCenter;  // "WQNotificationHandler", the HTML panel
    std::shared_ptr<WQWebMediaController> webMediaController;  // "WQWebMediaHandler", the page's file input
    std::shared_ptr<WQPatchJSHandler> patchJSHandler;          // "WQPatchJSHandler"
    std::shared_ptr<WQAudioRecorder> audioRecorder;            // "audioRecordHandler"
    std::shared_ptr<PagePermissionRequests> permissions;
};

}  // namespace parlivo
