// InkPrefs: the settings window of the tablet driver (docs/inkprefs.md).
#include <QApplication>

#include "InkPrefs.h"
#include "platform/qt/DBusTypes.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ink::platform::qt::RegisterDBusTypes();
    ink::prefs::InkPrefs window;
    window.mainViewDidLoad();
    window.show();
    return app.exec();
}
