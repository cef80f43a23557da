/*
 * Shows overlays as frameless top-level widgets that paint one translucent colour, with centred
 * text if the style asks for it, and let all input pass through. The factory's Create wraps such a
 * widget in a QtOverlayWindow, which remembers the exact frame while the widget gets whole pixels.
 * A new window stays hidden until SetVisible(true). As with other Qt widgets, a QApplication must
 * exist first and the calls belong on the GUI thread.
 */
#include "platform/qt/QtOverlay.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace ink::platform::qt {

namespace {

constexpr int kTextPointSize = 22;

// Halves go away from zero: 10.5 becomes 11 and -10.5 becomes -11.
int Round(double v) {
    return static_cast<int>(std::lround(v));
}

class OverlayWidget final : public QWidget {
  public:
    // The null parent makes this a window of its own. The flags keep it above others and stop it
    // from taking clicks or focus from the application underneath.
    explicit OverlayWidget(const OverlayStyle& style)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
          m_Style(style) {
        // Without this the window has an opaque background and the alpha of the style would not
        // let the desktop show through.
        setAttribute(Qt::WA_TranslucentBackground);
        // Showing a window normally activates it, which would take the keyboard away from the
        // application in use.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        m_Font.setFamily(QStringLiteral("serif"));
        m_Font.setStyleHint(QFont::Serif);
        m_Font.setPointSize(kTextPointSize);
    }
    // update only schedules a repaint, so several changes in one turn of the event loop can share
    // a single paint.
    void SetText(const QString& text) {
        m_Text = text;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Source mode writes the colour together with its alpha instead of blending it: with alpha
        // 0.5 the pixel ends at 0.5, where blending over an earlier 0.5 would give 0.75.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(
            rect(),
            QColor::fromRgbF(static_cast<float>(m_Style.red), static_cast<float>(m_Style.green),
                             static_cast<float>(m_Style.blue), static_cast<float>(m_Style.alpha)));
        if (m_Style.drawsText && !m_Text.isEmpty()) {
            // Back to blending for the text, so that the soft edges of the glyphs mix with the
            // fill and do not replace it.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(m_Font);
            painter.setPen(Qt::black);
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_Text);
        }
    }

  private:
    OverlayStyle m_Style;
    QFont m_Font;
    QString m_Text;
};

class QtOverlayWindow final : public OverlayWindow {
  public:
    QtOverlayWindow(const OverlayFrame& frame, const OverlayStyle& style)
        : m_Widget(std::make_unique<OverlayWidget>(style)) {
        SetFrame(frame);
    }
    // The widget is at least one pixel each way: a width of 0.3 rounds to 0 and is raised to 1,
    // while Frame still returns 0.3.
    void SetFrame(const OverlayFrame& frame) override {
        m_Frame = frame;
        m_Widget->setGeometry(Round(frame.x), Round(frame.y), std::max(1, Round(frame.width)),
                              std::max(1, Round(frame.height)));
    }
    OverlayFrame Frame() const override { return m_Frame; }
    void SetText(const std::string& text) override {
        m_Widget->SetText(QString::fromStdString(text));
    }
    void SetVisible(bool visible) override {
        if (visible) {
            m_Widget->show();
            // Lifts the window above other stay-on-top windows, also when it was already visible.
            m_Widget->raise();
        } else {
            m_Widget->hide();
        }
    }

  private:
    std::unique_ptr<OverlayWidget> m_Widget;
    OverlayFrame m_Frame{};
};

}  // namespace

std::unique_ptr<OverlayWindow> QtOverlayFactory::Create(const std::string& /*name*/,
                                                        const OverlayFrame& frame,
                                                        const OverlayStyle& style) {
    return std::make_unique<QtOverlayWindow>(frame, style);
}

// Without a screen the frame is all zeros, so callers can meet an empty size. The geometry covers
// the whole screen, including space taken by panels.
OverlayFrame QtOverlayFactory::MainScreenFrame() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return OverlayFrame{0, 0, 0, 0};
    const QRect g = screen->geometry();
    return OverlayFrame{static_cast<double>(g.x()), static_cast<double>(g.y()),
                        static_cast<double>(g.width()), static_cast<double>(g.height())};
}

}  // namespace ink::platform::qt
