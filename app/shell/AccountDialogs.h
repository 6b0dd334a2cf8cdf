#pragma once

#include <string>

#include "platform/system/Error.h"

namespace parlivo {

namespace accountdialogs {

// The notice in the window that the list of accounts could not be read and the program goes on
// with the first account alone (the store kept the file aside and logged why).
std::string damagedListText(const platform::Error& refusal);
void showDamagedList(const platform::Error& refusal);

}  // namespace accountdialogs

}  // namespace parlivo
