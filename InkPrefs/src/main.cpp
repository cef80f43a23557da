// InkPrefs: the settings window of the tablet driver (docs/inkprefs.md).
#include <QApplication>

#include "InkPrefs.h"
#include "platform/qt/DBusTypes.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The GUI's own settings ($XDG_CONFIG_HOME/inkdriver/InkPrefs.conf).
    QApplication::setOrganizationName(QStringLiteral("inkdriver"));
    QApplication::setApplicationName(QStringLiteral("InkPrefs"));
    ink::platform::qt::RegisterDBusTypes();
    ink::prefs::InkPrefs window;
    window.mainViewDidLoad();
    window.show();
    return app.exec();
}
