// The tablet responder: drawing programs that look for a tablet driver send events of the
// "core" suite (create and delete a tablet context, count its controls, get and set data).
// It answers get-data with a fixed version descriptor and accepts the other four.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/Transport.h"

namespace ink::relay {

inline constexpr char kCoreSuite[] = "core";
inline constexpr char kCreateElement[] = "crel";
inline constexpr char kDelete[] = "delo";
inline constexpr char kGetData[] = "getd";
inline constexpr char kCountElements[] = "cnte";
inline constexpr char kSetData[] = "setd";
inline constexpr char kDirectObject[] = "----";
inline constexpr char kRequestedType[] = "rtyp";
inline constexpr char kVersionType[] = "vers";

// The version descriptor's data: the characters r, t, y, p (0x70797472 stored little-endian).
inline constexpr std::array<std::uint8_t, 4> kVersionBytes = {'r', 't', 'y', 'p'};

class AppDelegate {
  public:
    // `quit` ends the process's main loop; it is called for the standard quit event.
    AppDelegate(platform::EventServer& server, std::function<void()> quit);

    // Installs the five "core" handlers and the quit handler.
    void applicationDidFinishLaunching();

    static int handleCreateContext(const platform::EventParams& event,
                                   platform::EventParams& reply);
    static int handleDestoryContext(const platform::EventParams& event,
                                    platform::EventParams& reply);
    static int handleDataForAttribute(const platform::EventParams& event,
                                      platform::EventParams& reply);
    static int handleControlCountOfContext(const platform::EventParams& event,
                                           platform::EventParams& reply);
    static int handleSetData(const platform::EventParams& event, platform::EventParams& reply);

  private:
    platform::EventServer& m_Server;
    std::function<void()> m_Quit;
};

}  // namespace ink::relay
