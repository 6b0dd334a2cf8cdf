#pragma once

// The accessibility bus as any program on it can reach it, not only as a screen reader is led
// through it: every connection on the bus (each application, and every process that serves a
// tree of its own, such as WebKit's web processes), and every object each one serves, whether it
// is showing or not, whether an application's tree leads to it or not. Objects are found three
// ways: a connection's object tree (D-Bus introspection), its AT-SPI cache
// (org.a11y.atspi.Cache.GetItems) and the children of every object found, followed from one
// connection to another. Plain D-Bus calls on a connection of its own, each bounded in time;
// nothing is cached, every call asks the program again.
//
//   testsupport::AccessibilityBus bus;
//   for (const auto& node : bus.walk())
//       EXPECT_FALSE(node.gives("secret")) << node.describe();

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace testsupport {

class AccessibilityBus {
public:
    // One object of the accessibility bus.
    struct Node {
        std::string connection;  // the unique name of the connection that serves it (":1.4")
        std::string path;
        std::uint32_t role = 0;  // AT-SPI's role number (AtspiRole)
        std::string name;
        std::vector<std::string> interfaces;  // "org.a11y.atspi.Text", ...
        // Every text the object gives: its name, description, attributes, text contents, image
        // description, link addresses, action names, document attributes, what its connection's
        // cache says of it.
        std::vector<std::string> texts;
        int actions = 0;

        bool has(std::string_view interface) const;
        // Whether any of its texts contains `text`.
        bool gives(std::string_view text) const;
        std::string describe() const;
    };

    // The accessibility bus of the session bus this process is on (org.a11y.Bus).
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool connected() const { return bus_ != nullptr; }
    const std::string& error() const { return error_; }

    // The connections on the bus now (unique names), this process's own left out.
    std::vector<std::string> connections();
    // The process behind a connection; 0 when it is gone.
    pid_t processOf(const std::string& connection);

    // Every object of every connection, each once.
    std::vector<Node> walk();
    // The object at `path` of `connection` as it is now; none when it is no object there (any
    // more).
    std::optional<Node> read(const std::string& connection, const std::string& path);

    // Everything a reader can do to the object: each of its actions (a click, a press), taking
    // the focus, replacing an editable text with `text`. How many of them it said it did.
    int actOn(const Node& node, std::string_view text = "typed over the accessibility bus");
    // Its first action (DoAction 0); whether it said it did it.
    bool doAction(const Node& node);

    // The nodes that give any of `texts`, described (empty when none does).
    static std::string nodesGiving(const std::vector<Node>& nodes, const std::vector<std::string>& texts);
    // Whether every one of `texts` is given by some node.
    static bool givesAll(const std::vector<Node>& nodes, const std::vector<std::string>& texts);

private:
    // A method call; null when it failed (the reason is not needed: a refusal and an absent
    // object look the same to a reader). `parameters` is consumed.
    GVariant* call(const std::string& connection, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType);
    std::optional<std::string> stringProperty(const std::string& connection, const std::string& path,
                                              const char* interface, const char* property);

    GDBusConnection* bus_ = nullptr;
    std::string error_;
};

}  // namespace testsupport
