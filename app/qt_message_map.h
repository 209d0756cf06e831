#pragma once

#include <functional>
#include <vector>

#include "app/message_map.h"

namespace tarvik {

class TarvikWindow;

// Connects each control of the message map and each setting control to `route`, told
// the control and what it did: a click, a choice the operator made in a list (the
// program's own selections send nothing), an edit's change. Returns the ids whose control could not
// be connected.
std::vector<int> WireMessageMap(TarvikWindow& window,
                                const std::function<void(int, Notification)>& route);

}  // namespace tarvik
