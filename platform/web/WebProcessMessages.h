#pragma once

// What the program's part of WebKit's web process (platform/webprocess) tells the web view
// (platform/web/WebView), as WebKit user messages from the page to its view. The page's own
// scripts cannot send such messages; only native code in the web process can.
//
// WebKit tells the embedder neither the frame nor the document of a permission request. The web
// process knows both: it puts a gate before the page's capture functions (getUserMedia,
// getDisplayMedia) in every frame, which reports each call with its frame and document.
namespace platform::webprocess {

// The module WebKit loads into every web process, and where it lies below the folder of the
// program's libraries.
inline constexpr const char* kModuleFileName = "libparlivo-web-process.so";
inline constexpr const char* kModuleDirectory = "web-process";

// One call of a capture function: (event, kind, document, main frame, call).
//   event     "call": the main frame called for its own document; WebKit's request (if WebKit
//             asks at all) follows this message on the same connection.
//             "settled": the promise of call `call` settled; nothing of it is asked any more.
//             "refusedInSubFrame": a sub-frame called; refused at once in the page.
//             "refusedForOtherFrame": the main frame's function was called for another frame's
//             devices; refused at once in the page.
//   kind      "microphone", "camera", "microphone and camera", "screen", "other" (refusals; a
//             call's own kind is what WebKit's request says)
//   document  the address of the calling document (its location when it called)
//   call      a number of the call, unique in its web process; 0 for refusals
inline constexpr const char* kCaptureMessage = "parlivo.capture";
inline constexpr const char* kCaptureMessageFormat = "(sssbt)";
inline constexpr const char* kCaptureCall = "call";
inline constexpr const char* kCaptureSettled = "settled";
inline constexpr const char* kCaptureRefusedInSubFrame = "refusedInSubFrame";
inline constexpr const char* kCaptureRefusedForOtherFrame = "refusedForOtherFrame";

}  // namespace platform::webprocess
