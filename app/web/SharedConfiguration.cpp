#include "app/web/SharedConfiguration.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"

namespace parlivo {

std::shared_ptr<SharedConfiguration> SharedConfiguration::create(DynamicData& configuration) {
    return std::shared_ptr<SharedConfiguration>(new SharedConfiguration(configuration));
}

bool SharedConfiguration::isWaiting(const DynamicDataDelegate* page) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [page](const auto& entry) {
        auto waiter = entry.lock();
        return waiter && waiter.get() == page;
    });
}

void SharedConfiguration::request(std::weak_ptr<DynamicDataDelegate> page) {
    auto waiter = page.lock();
    if (!waiter) return;
    const bool again = isWaiting(waiter.get());
    if (!again) waiting_.push_back(std::move(page));
    // A page that asks again (a reload while the last download runs) wants a newer one; a page
    // that asks while another page's download runs is answered by it.
    if (again || !downloading_) startDownload();
}

void SharedConfiguration::requestAtStart(std::weak_ptr<DynamicDataDelegate> page) {
    if (downloading_ || !lastSucceeded_ || !configuration_.cachedData) return request(std::move(page));
    platform::MainQueue::async([weak = weak_from_this(), page] {
        auto self = weak.lock();
        auto waiter = page.lock();
        if (!self || !waiter) return;
        // A download begun meanwhile answers it instead.
        if (self->downloading_ || !self->lastSucceeded_) return self->request(page);
        waiter->handleConfigurationResult(true);
    });
}

void SharedConfiguration::startDownload() {
    configuration_.addDelegate(weak_from_this());
    downloading_ = true;
    configuration_.startDownload();
}

void SharedConfiguration::cancel(const DynamicDataDelegate* page) {
    std::erase_if(waiting_, [page](const auto& entry) {
        auto waiter = entry.lock();
        return !waiter || waiter.get() == page;
    });
}

void SharedConfiguration::handleConfigurationResult(bool success) {
    downloading_ = false;
    lastSucceeded_ = success;
    // A page's answer may ask again (a failed one schedules its retry): those go into a new list.
    auto answered = std::move(waiting_);
    waiting_.clear();
    for (auto& entry : answered)
        if (auto page = entry.lock()) page->handleConfigurationResult(success);
}

}  // namespace parlivo
