#include "inkhost/ShowInfoWindow.h"

#include <algorithm>

namespace ink::host {

namespace pf = ink::platform;

CShowInfoWindow::CShowInfoWindow(pf::OverlayFactory& factory, pf::RunLoop& loop)
    : m_Factory(factory), m_Loop(loop) {}

CShowInfoWindow::~CShowInfoWindow() {
    CloseShowInfoWindow();
}

void CShowInfoWindow::OpenShowInfoWindow() {
    // Centred horizontally, its bottom edge 40 points above the bottom of the main screen.
    const pf::OverlayFrame screen = m_Factory.MainScreenFrame();
    const double w = screen.width;
    const double h = screen.height;
    const pf::OverlayFrame frame{w / 2 - kWidth / 2, h - 40 - kHeight, kWidth, kHeight};
    pf::OverlayStyle style;
    style.alpha = 0;  // clear background, only the text shows
    style.drawsText = true;
    m_Window = m_Factory.Create("info", frame, style);
    if (m_Window) {
        m_Window->SetVisible(false);
    }
}

void CShowInfoWindow::CloseShowInfoWindow() {
    for (pf::RunLoop::SourceId id : m_Timers) {
        m_Loop.CancelTimer(id);
    }
    m_Timers.clear();
    m_TimerCount = 0;
    m_Window.reset();
}

void CShowInfoWindow::UpdateShowInfo(const std::string& text) {
    m_strMsg = text;
    if (m_Window) {
        m_Window->SetText(m_strMsg);
        m_Window->SetVisible(true);
    }
    // The id is known only after AddTimer returns; the callback finds it by value.
    auto id = std::make_shared<pf::RunLoop::SourceId>(0);
    *id = m_Loop.AddTimer(kShowSeconds, [this, id] {
        m_Timers.erase(std::remove(m_Timers.begin(), m_Timers.end(), *id), m_Timers.end());
        TimerCallback();
    });
    m_Timers.push_back(*id);
    ++m_TimerCount;
}

void CShowInfoWindow::TimerCallback() {
    --m_TimerCount;
    if (m_TimerCount <= 0) {
        m_TimerCount = 0;
        if (m_Window) {
            m_Window->SetVisible(false);
        }
    }
}

}  // namespace ink::host
