/*
 * Serves the desktop notification interface on the session bus for tests, records each Notify, and
 * lets the test answer with signals. All state lives in Impl, which the service's handler reaches
 * through a raw pointer, and the mutex guards the lists shared between the bus thread and the
 * test's accessors. onCall parses each Notify and either answers it at once through answerNotify,
 * which assigns the id, or parks it in held while holdNotifyAnswers is in effect;
 * releaseNotifyAnswers then answers the parked calls in order. open tracks the ids not yet closed,
 * which decides replacement and whether a close sends NotificationClosed.
 */
#include "tests/support/FakeNotificationServer.h"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>

#include "tests/support/FakeBusService.h"

namespace testsupport {

struct FakeNotificationServer::Impl {
    std::vector<std::string> capabilities;

    mutable std::mutex mutex;
    // Ids start at 1 because a replacesId of 0 means no replacement.
    std::uint32_t nextId = 1;
    std::vector<Notification> notifications;
    // Every id passed to CloseNotification, whether it was open or not, duplicates included.
    std::vector<std::uint32_t> closed;
    std::vector<std::uint32_t> open;
    int capabilityRequests = 0;
    bool holding = false;
    struct Held {
        Notification notification;
        // Not yet answered: releaseNotifyAnswers answers it, or ~Impl replies with an error.
        GDBusMethodInvocation* invocation;
    };
    std::vector<Held> held;

    // Last, so that it stops (and its handlers end) before the state above goes.
    std::unique_ptr<FakeBusService> service;

    void emit(const char* member, GVariant* parameters) {
        service->emitSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", member, parameters);
    }
    void onCall(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void answerNotify(Notification notification, GDBusMethodInvocation* invocation);

    // The body runs before any member is destroyed, so the service is still up when held calls get
    // their NoReply error. The list is swapped out under the lock and answered outside it.
    ~Impl() {
        std::vector<Held> unanswered;
        {
            std::lock_guard lock(mutex);
            unanswered.swap(held);
        }
        for (auto& entry : unanswered)
            g_dbus_method_invocation_return_dbus_error(entry.invocation, "org.freedesktop.DBus.Error.NoReply",
                                                       "the notification server stopped");
    }
};

namespace {

constexpr const char* kNotificationsIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationReplied"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// nullopt when the hint is missing or is not a string.
std::optional<std::string> stringHint(GVariant* hints, const char* key) {
    const gchar* value = nullptr;
    if (g_variant_lookup(hints, key, "&s", &value)) return std::string(value);
    return std::nullopt;
}

}  // namespace

void FakeNotificationServer::Impl::onCall(const std::string& name, GVariant* parameters,
                                          GDBusMethodInvocation* invocation) {
    if (name == "GetCapabilities") {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        // capabilities is read without the lock because it is set before the service starts and
        // never changed afterwards.
        for (const auto& capability : capabilities) g_variant_builder_add(&list, "s", capability.c_str());
        {
            std::lock_guard lock(mutex);
            ++capabilityRequests;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
        return;
    }
    if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "parlivo", "1", "1.2"));
        return;
    }
    if (name == "CloseNotification") {
        std::uint32_t id = 0;
        g_variant_get(parameters, "(u)", &id);
        bool wasOpen = false;
        {
            std::lock_guard lock(mutex);
            closed.push_back(id);
            // std::erase returns how many were removed, so only an id that was still open gets the
            // signal below.
            wasOpen = std::erase(open, id) > 0;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Sent after the reply, with reason 3, and only for ids that were open; closing an unknown
        // id is still recorded in closed.
        if (wasOpen) emit("NotificationClosed", g_variant_new("(uu)", id, 3u /* closed by a call */));
        return;
    }
    if (name == "Notify") {
        FakeNotificationServer::Notification notification;
        const gchar *appName = nullptr, *appIcon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        // The strings are borrowed from parameters and copied into notification below; actions is
        // a new iterator and hints a new reference, both released after use.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &appName, &notification.replacesId, &appIcon, &summary,
                      &body, &actions, &hints, &notification.expireTimeout);
        notification.appName = appName;
        notification.appIcon = appIcon;
        notification.summary = summary;
        notification.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_loop(actions, "&s", &action)) notification.actions.emplace_back(action);
        g_variant_iter_free(actions);
        notification.desktopEntry = stringHint(hints, "desktop-entry");
        notification.soundName = stringHint(hints, "sound-name");
        notification.category = stringHint(hints, "category");
        gboolean suppress = FALSE;
        if (g_variant_lookup(hints, "suppress-sound", "b", &suppress)) notification.suppressSound = suppress;
        // image-data is only picked up when it has exactly this signature; of its pixels only the
        // byte count is kept.
        if (GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
            FakeNotificationServer::Image info;
            gboolean alpha = FALSE;
            GVariant* bytes = nullptr;
            g_variant_get(image, "(iiibii@ay)", &info.width, &info.height, &info.rowstride, &alpha,
                          &info.bitsPerSample, &info.channels, &bytes);
            info.hasAlpha = alpha;
            info.bytes = g_variant_get_size(bytes);
            g_variant_unref(bytes);
            g_variant_unref(image);
            notification.image = info;
        }
        g_variant_unref(hints);
        {
            std::lock_guard lock(mutex);
            // While holding is on, the call is parked without an id. It gets one only when it is
            // answered, so held notifications show id 0 unless Notification sets another default.
            if (holding) {
                held.push_back({std::move(notification), invocation});
                return;
            }
        }
        answerNotify(std::move(notification), invocation);
        return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
}

void FakeNotificationServer::Impl::answerNotify(Notification notification, GDBusMethodInvocation* invocation) {
    bool replaces = false;
    {
        std::lock_guard lock(mutex);
        // A replacesId counts only while that id is still open. With 5 open, replacesId 5 gets id
        // 5; after 5 was closed, it gets the next fresh id.
        replaces = notification.replacesId != 0 &&
                   std::find(open.begin(), open.end(), notification.replacesId) != open.end();
        notification.id = replaces ? notification.replacesId : nextId++;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
    // Shown to the test only once the answer is on its way: a test that sees the notification
    // and then replies or clicks sends its signal after the caller's answer, as a real server
    // that shows the notification first does. (Seen the other way round, the caller would
    // get a reply for an id it does not know yet.)
    std::lock_guard lock(mutex);
    // A replacing notification's id is already in open, so it is not added twice; notifications
    // still gains one entry per answered Notify.
    if (!replaces) open.push_back(notification.id);
    notifications.push_back(std::move(notification));
}

bool FakeNotificationServer::Notification::hasAction(const std::string& key) const {
    // actions holds key, label pairs, so only even indexes are keys: {"ok","OK","no","No"} has the
    // keys "ok" and "no".
    for (std::size_t i = 0; i < actions.size(); i += 2)
        if (actions[i] == key) return true;
    return false;
}

std::vector<std::string> FakeNotificationServer::capabilitiesWithInlineReply() {
    return {"actions", "body", "body-markup", "body-hyperlinks", "icon-static", "persistence", "inline-reply",
            "sound", "x-kde-urls"};
}

std::vector<std::string> FakeNotificationServer::capabilitiesWithoutInlineReply() {
    return {"actions", "body", "body-markup", "icon-static", "persistence", "sound"};
}

std::unique_ptr<FakeNotificationServer> FakeNotificationServer::start(std::vector<std::string> capabilities) {
    auto impl = std::make_unique<Impl>();
    impl->capabilities = std::move(capabilities);
    // The handler keeps a raw pointer: service is Impl's last member, so it is destroyed first and
    // its handlers stop before the rest of Impl goes.
    Impl* raw = impl.get();
    impl->service = FakeBusService::start(
        "org.freedesktop.Notifications", kNotificationsIntrospection,
        {{"/org/freedesktop/Notifications", "org.freedesktop.Notifications"}},
        [raw](const std::string&, const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
            raw->onCall(method, parameters, invocation);
        });
    // No server is returned when the bus service cannot be started.
    if (!impl->service) return nullptr;
    return std::unique_ptr<FakeNotificationServer>(new FakeNotificationServer(std::move(impl)));
}

FakeNotificationServer::FakeNotificationServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FakeNotificationServer::~FakeNotificationServer() = default;

std::vector<FakeNotificationServer::Notification> FakeNotificationServer::notifications() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->notifications;
}

std::size_t FakeNotificationServer::notificationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->notifications.size();
}

std::vector<std::uint32_t> FakeNotificationServer::closedIds() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closed;
}

int FakeNotificationServer::capabilityRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->capabilityRequests;
}

std::vector<std::uint32_t> FakeNotificationServer::openIds() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open;
}

void FakeNotificationServer::holdNotifyAnswers() {
    std::lock_guard lock(impl_->mutex);
    impl_->holding = true;
}

void FakeNotificationServer::releaseNotifyAnswers() {
    // Calls that come while the held ones are answered wait their turn, so every answer goes out
    // in the order its call came.
    for (;;) {
        std::vector<Impl::Held> waiting;
        {
            std::lock_guard lock(impl_->mutex);
            // Calls arriving while a batch is being answered still land in held because holding
            // stays true; the next pass answers them. holding is cleared only when held is found
            // empty under the lock.
            waiting.swap(impl_->held);
            if (waiting.empty()) {
                impl_->holding = false;
                return;
            }
        }
        for (auto& entry : waiting) impl_->answerNotify(std::move(entry.notification), entry.invocation);
    }
}

std::vector<FakeNotificationServer::Notification> FakeNotificationServer::heldNotifications() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Notification> list;
    // Only the notifications are copied; their invocations stay held and unanswered.
    for (const auto& entry : impl_->held) list.push_back(entry.notification);
    return list;
}

void FakeNotificationServer::invokeAction(std::uint32_t id, const std::string& actionKey) {
    // The signal is sent whatever the id, without checking that it is known or open.
    impl_->emit("ActionInvoked", g_variant_new("(us)", id, actionKey.c_str()));
}

void FakeNotificationServer::reply(std::uint32_t id, const std::string& text) {
    impl_->emit("NotificationReplied", g_variant_new("(us)", id, text.c_str()));
}

void FakeNotificationServer::close(std::uint32_t id, std::uint32_t reason) {
    {
        std::lock_guard lock(impl_->mutex);
        // The id is removed from open before the signal, so a later CloseNotification for it sends
        // no second NotificationClosed.
        std::erase(impl_->open, id);
    }
    impl_->emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

}  // namespace testsupport
