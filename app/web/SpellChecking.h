#pragma once

#include "platform/foundation/ObserverToken.h"

namespace parlivo {

class Settings;

// Keeps WebKit's spell checking in the languages the settings say ("spellCheckingEnabled",
// "spellCheckingLanguages"; the system's language while none is chosen): from the start, and in
// every page at once after each change of either key. Made by the shell, kept for the run.
// Main thread.
class SpellChecking {
public:
    explicit SpellChecking(const Settings& settings);
    SpellChecking(const SpellChecking&) = delete;
    SpellChecking& operator=(const SpellChecking&) = delete;

private:
    void apply() const;

    const Settings& settings_;
    platform::ObserverToken observer_;
};

}  // namespace parlivo
