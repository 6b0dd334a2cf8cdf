#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/ObserverToken.h"

namespace parlivo {

// "This changed": observers run at once, in the order they were added. An observer may add or
// remove observers (itself included) while it runs; one removed meanwhile is not called
// afterwards. A token may outlive the signal. Main thread only.
class ChangeSignal {
public:
    [[nodiscard]] platform::ObserverToken observe(std::function<void()> observer) const {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer)});
        observers_->push_back(entry);
        return platform::ObserverToken([list = std::weak_ptr<List>(observers_), weak = std::weak_ptr<Entry>(entry)] {
            auto entry = weak.lock();
            if (!entry) return;
            entry->removed = true;
            if (auto observers = list.lock()) std::erase(*observers, entry);
        });
    }

    void emit() const {
        const List current = *observers_;
        for (const auto& entry : current)
            if (!entry->removed && entry->observer) entry->observer();
    }

private:
    struct Entry {
        std::function<void()> observer;
        bool removed = false;
    };
    using List = std::vector<std::shared_ptr<Entry>>;
    std::shared_ptr<List> observers_ = std::make_shared<List>();
};

}  // namespace parlivo
