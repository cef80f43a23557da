/*
 * Decides where the removal runs and carries it out. UninstallDriver either calls RemoveSuite in
 * this process or starts a privileged helper, whose own AppDelegate calls RemoveSuite there.
 * RemoveSuite stops the two processes before it deletes files. System access goes through the
 * interfaces given to the constructor, which are held by reference and must outlive this object.
 */
#include "inkremover/AppDelegate.h"

#include <string_view>
#include <utility>

namespace ink::remover {

std::vector<std::string> RemovalList(const Locations& locations) {
    const std::string& root = locations.root;
    return {
        locations.unitDir + "/org.inkdriver.InkHost.service",
        locations.unitDir + "/org.inkdriver.InkRelay.service",
        root + "/Library/Application Support/DEVadozu",
        root + "/Applications/DEVadozu",
        root + "/Library/PreferencePanes/InkPrefs.prefPane",
        root + "/Library/Preferences/DEVadozu",
    };
}

bool RunHide(int argc, const char* const* argv) {
    return argc > 1 && argv[1] != nullptr && std::string_view(argv[1]) == kHideArgument;
}

AppDelegate::AppDelegate(Locations locations, Rights& rights, ProcessStopper& stopper,
                         FileRemover& remover, Log& log)
    : m_Locations(std::move(locations)),
      m_Rights(rights),
      m_Stopper(stopper),
      m_Remover(remover),
      m_Log(log) {}

// Already root: the rights are held and the removal runs here. Otherwise one privileged
// helper started through polkit does the whole removal, so the password is asked for once.
void AppDelegate::UninstallDriver() {
    // The failure count is not needed here, as each failed removal has already written its own log
    // line.
    if (authorization()) {
        RemoveSuite();
    } else {
        RunPrivilegedHelper();
    }
}

bool AppDelegate::authorization() {
    return m_Rights.IsAdministrator();
}

void AppDelegate::RunPrivilegedHelper() {
    // Blocks until the helper ends. Statuses other than the three tested below produce no line in
    // this process.
    const int status = m_Rights.RunPrivileged(m_Locations);
    if (status == kLauncherMissing) {
        m_Log.Write("Error Creating Initial Authorization: " + std::to_string(status));
    } else if (status == kAuthorizationDismissed || status == kAuthorizationRefused) {
        m_Log.Write("Copy Rights Unsuccessful: " + std::to_string(status));
    }
    // A failed removal inside the helper was logged there.
}

int AppDelegate::RemoveSuite() {
    // The count of killed processes is ignored: finding none is normal when the service was not
    // running.
    quitInkHost();
    quitInkRelay();
    int failures = 0;
    // A failure does not end the loop, so if two of the paths fail, the other four are still
    // attempted and the result is 2.
    for (const std::string& path : RemovalList(m_Locations)) {
        if (!removeFileWithElevatedPrivilegesFromLocation(path))
            ++failures;
    }
    return failures;
}

void AppDelegate::quitInkHost() {
    m_Stopper.StopByName(kServiceName);
}

void AppDelegate::quitInkRelay() {
    m_Stopper.StopByName(kRelayName);
}

// Gains no rights by itself; the process must already hold them when this is called.
bool AppDelegate::removeFileWithElevatedPrivilegesFromLocation(const std::string& path) {
    const int status = m_Remover.Remove(path);
    if (status != 0) {
        m_Log.Write("Error: " + std::to_string(status));
        return false;
    }
    return true;
}

}  // namespace ink::remover
