// libFuzzer target for the keystroke language. The first input byte picks the parser and the
// flag; the rest fills a 100-byte keystroke field as a record would carry it (without a NUL
// when the input is long enough). Beyond memory safety it checks that a press and its release,
// or a dial tap, leave no key down.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

#include "inkhost/Keystroke.h"

namespace {

class BalanceSink final : public ink::platform::EventSink {
  public:
    bool Connect() override { return true; }
    void Disconnect() override {}
    void SetDoubleClick(double, double) override {}
    void PostHidEvent(std::uint32_t, ink::platform::IOGPoint, const ink::platform::EventData&,
                      std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void PostProximityCompanion(const ink::platform::ProximityCompanionEvent&) override {}
    void PostScroll(std::int32_t) override {}
    bool HasKeyboard() const override { return true; }
    void PostKey(std::uint16_t virtualKey, bool down) override {
        if (virtualKey == ink::host::kNoVirtualKey || virtualKey > 127) {
            __builtin_trap();  // only table keys are ever posted
        }
        m_Down[virtualKey] += down ? 1 : -1;
    }
    bool Balanced() const {
        for (const auto& [key, n] : m_Down) {
            if (n != 0) {
                return false;
            }
        }
        return true;
    }

  private:
    std::map<std::uint16_t, int> m_Down;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    char field[100];
    std::memset(field, 0, sizeof field);
    std::memcpy(field, data + 1, std::min(size - 1, sizeof field));
    const std::uint8_t mode = data[0];
    const std::uint8_t flag = static_cast<std::uint8_t>(mode >> 1);

    BalanceSink sink;
    if (mode & 1) {
        ink::host::ParseDialKeyboard(sink, field, sizeof field, flag);
    } else {
        ink::host::ParseKeyboard(sink, field, sizeof field, flag != 0 ? flag : 1);
        ink::host::ParseKeyboard(sink, field, sizeof field, 0);
    }
    if (!sink.Balanced()) {
        __builtin_trap();
    }
    return 0;
}
