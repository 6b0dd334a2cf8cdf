#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The one way from WebKit's web processes to the accessibility bus, so that the program can
// withhold the pages from it.
//
// A web process serves its page's accessibility tree on the accessibility bus itself, on a
// connection of its own, to any program there: whatever the program's window shows, and while
// the page keeps that process's main thread busy. Nothing in the page or in WebKit's interface
// can take that tree off the bus at a given moment. WebKit connects its web processes to the
// address in WEBKIT_A11Y_BUS_ADDRESS when that is set, so the program sets it to a socket of its
// own and relays each web process's connection to the real bus, message by message, on a thread
// of its own. While the pages are withheld, the relay answers every call made to a web process
// (any object, introspection and properties included) with "no such object" and lets none of its
// events and none of its late answers out: another program on the bus reads nothing of the
// pages and does nothing to them, however busy or hostile a page is, from the moment
// setWithheld(true) returns. What the web processes ask of the bus themselves (to join it, to
// be embedded by the registry) passes.
//
// The socket lies in the user's private runtime folder. Unix descriptors are not relayed (the
// relay declines their negotiation: accessibility needs none). A connection whose upstream bus
// cannot be found or reached is closed, as a missing bus would be.
class PageAccessibilityRelay {
public:
    // Where the real accessibility bus is; none when there is none. Called on the relay's thread.
    using BusAddress = std::function<std::optional<std::string>()>;

    // The program's relay: started on first use; its address is handed to WebKit by WebContext
    // before the first web process starts. Never destroyed. It relays to the accessibility bus
    // this process would use: WEBKIT_A11Y_BUS_ADDRESS or AT_SPI_BUS_ADDRESS as they were when it
    // was made, else the address org.a11y.Bus on the session bus gives.
    static PageAccessibilityRelay& shared();

    // Listens in `folder` (the private temporary folder when empty).
    explicit PageAccessibilityRelay(BusAddress busAddress, std::filesystem::path folder = {});
    ~PageAccessibilityRelay();
    PageAccessibilityRelay(const PageAccessibilityRelay&) = delete;
    PageAccessibilityRelay& operator=(const PageAccessibilityRelay&) = delete;

    // The D-Bus address clients connect to ("unix:path=..."); none when it could not listen.
    const std::optional<std::string>& address() const { return address_; }

    // Withholds the pages from the bus, or gives them back. Any thread; effective for every
    // message the relay handles after the call.
    void setWithheld(bool withheld);
    bool withheld() const { return withheld_.load(); }

    // How many calls to the pages were answered "no such object", events dropped and answers
    // turned into errors while withheld (tests, the debug log).
    struct Counts {
        std::uint64_t callsRefused = 0;
        std::uint64_t eventsDropped = 0;
        std::uint64_t answersWithheld = 0;
    };
    Counts counts() const;

    struct Worker;

private:
    std::atomic<bool> withheld_{false};
    std::optional<std::string> address_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace platform
