// The one-line info overlay near the bottom of the main screen: a text shows for three
// seconds after the latest message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Overlay.h"
#include "platform/RunLoop.h"

namespace ink::host {

class CShowInfoWindow {
  public:
    static constexpr double kShowSeconds = 3.0;
    static constexpr double kWidth = 280;
    static constexpr double kHeight = 40;

    CShowInfoWindow(platform::OverlayFactory& factory, platform::RunLoop& loop);
    ~CShowInfoWindow();
    CShowInfoWindow(const CShowInfoWindow&) = delete;
    CShowInfoWindow& operator=(const CShowInfoWindow&) = delete;

    void OpenShowInfoWindow();
    void CloseShowInfoWindow();
    void UpdateShowInfo(const std::string& text);
    void TimerCallback();

    const std::string& Message() const { return m_strMsg; }
    std::int64_t TimerCount() const { return m_TimerCount; }
    platform::OverlayWindow* Window() { return m_Window.get(); }

  private:
    platform::OverlayFactory& m_Factory;
    platform::RunLoop& m_Loop;
    std::unique_ptr<platform::OverlayWindow> m_Window;
    std::string m_strMsg;
    std::int64_t m_TimerCount = 0;
    std::vector<platform::RunLoop::SourceId> m_Timers;  // pending, cancelled at close
};

}  // namespace ink::host
