// The uninstaller's window: what will be removed, and Uninstall / Cancel.
#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

namespace ink::remover {

class RemoverWindow final : public QWidget {
    Q_OBJECT
  public:
    // `uninstall` runs the removal; `quit` ends the application (both buttons end it).
    RemoverWindow(std::function<void()> uninstall, std::function<void()> quit,
                  QWidget* parent = nullptr);

    QPushButton* UninstallButton() const { return m_Uninstall; }
    QPushButton* CancelButton() const { return m_Cancel; }

  private Q_SLOTS:
    void OnUninstall();
    void OnCancel();

  private:
    std::function<void()> m_UninstallDriver;
    std::function<void()> m_Quit;
    QPushButton* m_Uninstall = nullptr;
    QPushButton* m_Cancel = nullptr;
};

}  // namespace ink::remover
