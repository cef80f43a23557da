// The update checker of the About tab: the HTTP client that fetches the version file and the
// package, the dialog that offers the update and shows the download, and the piece the
// settings window keeps (SoftUpdateChecker).
//
// Update, in order: key configured? location http(s)? -> HEAD (size) -> GET archive (progress)
// -> GET archive + ".sig" -> signature verified -> fresh download folder -> archive written ->
// archive unpacked (guarded) -> package present -> remover "-hide" (waited for) -> installer
// with the package path -> the GUI ends. A refusal at any step runs nothing and says why.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDialog>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include "inkprefs/update/UpdateFiles.h"

class QLabel;
class QNetworkReply;
class QProcess;
class QProgressBar;
class QPushButton;

namespace ink::prefs {

class CSoftUpdate;
class SoftUpdateChecker;

// Seconds a HEAD request may take, and a transfer may stay silent, before it is given up.
inline constexpr int kHttpTimeoutMs = 30000;

class CHttpClient final : public QObject {
    Q_OBJECT
  public:
    // `location` without scheme: the client fetches "http://" + location.
    CHttpClient(const QString& location, int currentVersion, QObject* parent = nullptr);
    ~CHttpClient() override;

    // Replaces the location by a full one (no scheme added).
    void setHttpUrl(const QString& url);
    void RegisterSoftUpdate(CSoftUpdate* dialog);
    void RegisterApp(SoftUpdateChecker* app);
    // Starts an asynchronous GET of the location.
    void execute();
    // A HEAD of the location: the announced length, 0 when none came within kHttpTimeoutMs.
    quint32 GetHttpFileLength();
    // Stops the running transfers, if any.
    void cancel();
    // A finished transfer: the version file when the location names it, else the package.
    void ProgressHttpData(const QByteArray& data);
    bool haveNewSoftVersion() const { return m_newSoftVersion > m_currentSoftVersion; }
    int GetNewSoftVersionNumber() const { return m_newSoftVersion; }
    int GetCurrentVersionNumber() const { return m_currentSoftVersion; }
    bool IsVersionRequest() const;

    QString m_httpUrl;
    QPointer<QNetworkReply> m_connect;
    QByteArray m_receiveData;
    QString m_downloadUrl;
    int m_newSoftVersion = 0;
    int m_currentSoftVersion = 0;
    CSoftUpdate* m_SoftUpdate = nullptr;
    SoftUpdateChecker* m_SettingApp = nullptr;

  private:
    void FetchSignature();

    QNetworkAccessManager m_Network;
    QByteArray m_Package;  // the downloaded archive while its signature is fetched
    QPointer<QNetworkReply> m_SignatureReply;
};

class CSoftUpdate final : public QDialog {
    Q_OBJECT
  public:
    CSoftUpdate(UpdateSettings settings, QWidget* parent = nullptr);
    ~CSoftUpdate() override;

    void RegisterApp(SoftUpdateChecker* app) { m_App = app; }
    // Asks the server for the version, then runs the dialog modally; answers its result.
    int runModal();
    void UpdateSoftBtnClick();
    // A chunk of the package arrived.
    void UpdateProcess(qint64 bytes);
    // The version reply: with a message an update is offered, without one it is not.
    void VersionRequestCompleted(const std::optional<QString>& message);
    void CompleteUpdate();
    void CancelBtnClick();
    void reject() override;  // closing the window is Cancel
    // The package and its signature (empty when it could not be fetched) have arrived.
    void PackageDownloaded(const QByteArray& archive, const QByteArray& signature, int version);
    // Shows the text of `key`; the update goes no further.
    void Refuse(const char* key);

    QLabel* m_TextTitle = nullptr;
    QLabel* m_SoftVersionInfo = nullptr;
    QLabel* m_TextTips = nullptr;
    QPushButton* m_BtnUpdate = nullptr;
    QPushButton* m_BtnCancel = nullptr;
    QProgressBar* m_ProcessIndicatorDownload = nullptr;
    SoftUpdateChecker* m_App = nullptr;
    quint32 m_NewestFileSize = 0;  // announced by the server
    quint32 m_DownloadingPos = 0;  // bytes received

  private:
    void StartInstaller(const QString& package);

    UpdateSettings m_Settings;
    QProcess* m_Remover = nullptr;
};

// The configuration values from $INK_ROOT/etc/inkdriver.conf (or INK_<NAME>) and $HOME.
UpdateSettings DefaultUpdateSettings();

// What the About tab keeps: the HTTP client (created with the window, no request sent) and the
// dialog (created on first use).
class SoftUpdateChecker {
  public:
    SoftUpdateChecker(QWidget* parent, int builtInVersion,
                      UpdateSettings settings = DefaultUpdateSettings());
    ~SoftUpdateChecker();
    SoftUpdateChecker(const SoftUpdateChecker&) = delete;
    SoftUpdateChecker& operator=(const SoftUpdateChecker&) = delete;

    // The About tab's "check for updates": the dialog's modal result (0 Cancel).
    int CheckUpdateBtnClick();
    // Points the client at the version file again and starts its GET.
    void CheckWebServerForSoftVersion();
    // The version file arrived: the offer (or none) for the dialog.
    void VersionRequestCompleted();

    // How a dialog runs modally (exec by default; tests work the dialog instead).
    std::function<int(QDialog&)> m_RunModal = [](QDialog& dialog) { return dialog.exec(); };
    // Ends the GUI after the installer was started.
    std::function<void()> m_EndProcess;

    std::unique_ptr<CHttpClient> m_HttpClient;
    QPointer<CSoftUpdate> m_SoftUpdate;
    UpdateSettings m_Settings;

  private:
    QWidget* m_Parent = nullptr;
};

}  // namespace ink::prefs
