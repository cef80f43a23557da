/*
 * Shows the confirmation window and forwards its two buttons to the callbacks given at
 * construction. Uninstall runs the removal and then quits; Cancel only quits. The window knows
 * nothing of how the removal is done or whether it succeeded.
 */
#include "inkremover/RemoverWindow.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ink::remover {

RemoverWindow::RemoverWindow(std::function<void()> uninstall, std::function<void()> quit,
                             QWidget* parent)
    : QWidget(parent), m_UninstallDriver(std::move(uninstall)), m_Quit(std::move(quit)) {
    setWindowTitle(tr("Uninstall Tablet Driver"));
    auto* text =
        new QLabel(tr("This removes the tablet driver from this computer: the driver service, the "
                      "tablet settings and their programs, and your tablet settings.\n\n"
                      "Administrator rights are needed; you will be asked for a password once."),
                   this);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("message"));

    m_Uninstall = new QPushButton(tr("Uninstall"), this);
    m_Uninstall->setObjectName(QStringLiteral("uninstall"));
    // The default button answers the Enter key, so Enter starts the removal.
    m_Uninstall->setDefault(true);
    m_Cancel = new QPushButton(tr("Cancel"), this);
    m_Cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_Uninstall, &QPushButton::clicked, this, &RemoverWindow::OnUninstall);
    connect(m_Cancel, &QPushButton::clicked, this, &RemoverWindow::OnCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_Cancel);
    buttons->addWidget(m_Uninstall);
    // Giving this as parent installs the layout on the window, which then owns it; the button row
    // is handed over by addLayout.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void RemoverWindow::OnUninstall() {
    // One removal per window, even if the button is pressed again while it runs.
    m_Uninstall->setEnabled(false);
    m_Cancel->setEnabled(false);
    // Runs on the GUI thread, so the window does not respond until the removal returns, and
    // quitting comes only after that. The test guards against an empty std::function, which would
    // throw when called.
    if (m_UninstallDriver)
        m_UninstallDriver();
    if (m_Quit)
        m_Quit();
}

void RemoverWindow::OnCancel() {
    if (m_Quit)
        m_Quit();
}

}  // namespace ink::remover
