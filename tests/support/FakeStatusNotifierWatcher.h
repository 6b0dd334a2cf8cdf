#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class FakeBusService;

// A tray host's StatusNotifierWatcher (org.kde.StatusNotifierWatcher at /StatusNotifierWatcher)
// on the session bus: records the items that register with it.
class FakeStatusNotifierWatcher {
public:
    // Null when there is no session bus or the name is taken.
    static std::unique_ptr<FakeStatusNotifierWatcher> start();
    ~FakeStatusNotifierWatcher();  // leaves the bus, as a tray host that ends

    // The services that called RegisterStatusNotifierItem, in order.
    std::vector<std::string> registeredItems() const;

    // Where a host reaches a registered item: its bus name and object path.
    struct Registration {
        std::string busName;
        std::string path;
    };
    std::vector<Registration> registrations() const;

    // From now on, answers RegisterStatusNotifierItem with an error (a host that will not take
    // the item).
    void refuseItems();
    // A watcher whose tray has not started yet: IsStatusNotifierHostRegistered is false until
    // registerHost() (which sends StatusNotifierHostRegistered).
    static std::unique_ptr<FakeStatusNotifierWatcher> startWithoutHost();
    void registerHost();

    struct State;

private:
    FakeStatusNotifierWatcher() = default;
    std::shared_ptr<State> state_;
    std::unique_ptr<FakeBusService> service_;
};

// What a tray host does with an item it was given: reads its properties, clicks its icon, reads
// its menu and chooses in it, over a connection of its own. Each call runs the main loop until the
// item has answered (the item may live in this process).
class StatusNotifierHost {
public:
    explicit StatusNotifierHost(FakeStatusNotifierWatcher::Registration item);
    ~StatusNotifierHost();
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    struct Pixmap {
        int width = 0, height = 0;
        std::vector<std::uint8_t> argb;  // network byte order, row by row
    };
    struct Properties {
        std::map<std::string, std::string> strings;  // every property of a string or path type
        std::vector<Pixmap> iconPixmap;
        std::string toolTipTitle;
    };
    // The item's org.kde.StatusNotifierItem properties (GetAll); none when the call failed.
    std::optional<Properties> properties();

    // Activate, SecondaryActivate, ContextMenu, as a click on the icon; false when the call failed.
    bool call(const char* method, int x = 0, int y = 0);

    struct MenuItem {
        int id = 0;
        std::string label;
        bool enabled = true;
        std::optional<bool> checked;  // a check-mark item's state
    };
    // The item's menu (GetLayout of the whole tree at its Menu path), the root's children in order.
    std::optional<std::vector<MenuItem>> menu();
    std::optional<std::uint32_t> menuRevision() const { return revision_; }
    // Sends Event(id, event) to the menu; the error's text when it failed, empty when it worked.
    std::string menuEvent(int id, const char* event = "clicked");

    // A method call and its answer (null when it failed: `error` says why).
    GVariant* callAndWait(const char* path, const char* interface, const char* method, GVariant* parameters,
                          const GVariantType* replyType, std::string* error = nullptr);

private:
    FakeStatusNotifierWatcher::Registration item_;
    std::string menuPath_ = "/MenuBar";
    std::optional<std::uint32_t> revision_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace testsupport
