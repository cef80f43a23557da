// A pane-side tablet object without a service: every request fails (-600, nobody owns the
// name), so its records stay zero-filled and a test sets what it needs by hand.
#pragma once

#include <string>

#include "inkprefs/AEEventHandler.h"
#include "inkprefs/PaneModel.h"
#include "platform/Transport.h"

namespace ink::prefs::test {

struct OfflineTablet {
    struct NoClient final : platform::EventClient {
        bool IsRunning(const std::string&) const override { return false; }
        int Send(const std::string&, const std::string&, const std::string&,
                 const platform::EventParams&, platform::EventParams&) override {
            return -600;
        }
    } client;
    CAEEventChannel channel{client};
    CTablet tablet{channel, 42};
};

}  // namespace ink::prefs::test
