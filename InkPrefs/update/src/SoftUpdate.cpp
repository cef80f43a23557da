/*
 * Drives a software update from the version check to the start of the installer. One CHttpClient
 * serves both the version file and the package, and tells them apart by its current URL. The
 * version answer goes through SoftUpdateChecker to the dialog, which enables Update. A click
 * checks the key and address, asks for the size and starts the download; the client then fetches
 * the signature and hands both to PackageDownloaded. That verifies, unpacks and runs the remover,
 * and StartInstaller follows when the remover has finished. Replies and process events arrive
 * through the Qt event loop.
 */
#include "inkprefs/update/SoftUpdate.h"

#include <sys/stat.h>
#include <cstdio>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "inkprefs/PaneText.h"
#include "inkprefs/update/ArchiveExtractor.h"
#include "inkprefs/update/ReleaseSignature.h"
#include "inkprefs/update/VersionFile.h"
#include "platform/common/IniConfig.h"

namespace ink::prefs {

namespace {

QString Text(const char* key) {
    return QString::fromStdString(getString(key));
}

// Refers to the array's own memory without a copy, so the array must outlive the view and stay
// unchanged.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QNetworkRequest Request(const QString& url) {
    QNetworkRequest request{QUrl(url)};
    // Qt aborts a transfer that makes no progress for this long, and the reply then finishes with
    // an error.
    request.setTransferTimeout(kHttpTimeoutMs);
    return request;
}

}  // namespace

// ---- CHttpClient ----

CHttpClient::CHttpClient(const QString& location, int currentVersion, QObject* parent)
    : QObject(parent),
      m_httpUrl(QStringLiteral("%1%2").arg(QStringLiteral("http://"), location)),
      m_currentSoftVersion(currentVersion) {}

CHttpClient::~CHttpClient() {
    cancel();
}

void CHttpClient::setHttpUrl(const QString& url) {
    m_httpUrl = url;
}

void CHttpClient::RegisterSoftUpdate(CSoftUpdate* dialog) {
    m_SoftUpdate = dialog;
}

void CHttpClient::RegisterApp(SoftUpdateChecker* app) {
    m_SettingApp = app;
}

// Answers for the URL set now, not for a request already running. The URL must therefore not be
// changed between execute and the end of its transfer.
bool CHttpClient::IsVersionRequest() const {
    return m_httpUrl.contains(QLatin1String(kVersionFileName));
}

void CHttpClient::cancel() {
    for (QNetworkReply* reply : {m_connect.data(), m_SignatureReply.data()}) {
        if (reply) {
            // Must come before abort, which emits finished: the handlers would otherwise run for a
            // transfer that was given up. As they no longer run, the reply is scheduled for
            // deletion here.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    m_connect = nullptr;
    m_SignatureReply = nullptr;
}

void CHttpClient::execute() {
    // Only one transfer runs at a time; a new one drops the earlier reply and its partial data.
    cancel();
    m_receiveData.clear();
    QNetworkReply* reply = m_Network.get(Request(m_httpUrl));
    m_connect = reply;
    // Fixed at the start, so the size limit stays the same for the whole transfer.
    const bool version = IsVersionRequest();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, version] {
        const QByteArray chunk = reply->readAll();
        m_receiveData += chunk;
        const std::size_t limit = version ? kMaxVersionFileBytes : kMaxArchiveBytes;
        // Counts the bytes that really arrived, so the limit holds whatever length the server
        // announced.
        if (static_cast<std::size_t>(m_receiveData.size()) > limit) {
            std::fprintf(stderr, "InkPrefs: update: %s is larger than %zu bytes\n",
                         qPrintable(m_httpUrl), limit);
            // The dialog is told here, because the abort below ends in the finished handler as an
            // error, and errors are dropped there without a message.
            if (!version && m_SoftUpdate)
                m_SoftUpdate->Refuse("update_bad_archive");
            reply->abort();
            return;
        }
        if (!version && m_SoftUpdate)
            m_SoftUpdate->UpdateProcess(chunk.size());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // A reply that has been replaced must not deliver its data or clear the pointer to its
        // successor.
        if (m_connect != reply)
            return;
        m_connect = nullptr;
        // A failed transfer is not reported: the dialog stays as it is.
        if (reply->error() != QNetworkReply::NoError)
            return;
        // Moves the data out, so that the member is already empty if handling it starts another
        // request.
        const QByteArray data = std::exchange(m_receiveData, {});
        ProgressHttpData(data);
    });
}

// Asks for the package size with a HEAD request and waits in a local event loop, at most
// kHttpTimeoutMs. Returns 0 when the size is unknown, which leaves the progress bar at its start.
quint32 CHttpClient::GetHttpFileLength() {
    QNetworkReply* reply = m_Network.head(Request(m_httpUrl));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(kHttpTimeoutMs);
    // User input is held back while waiting, so Update or Cancel cannot be clicked in the middle
    // of UpdateSoftBtnClick.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    quint32 length = 0;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        const qlonglong announced =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // A size that does not fit 32 bits counts as unknown: 5000000000 gives 0, where a plain
        // cast would give a wrong, smaller number.
        if (announced > 0 && announced <= 0xFFFFFFFFll)
            length = static_cast<quint32>(announced);
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return length;
}

void CHttpClient::ProgressHttpData(const QByteArray& data) {
    if (IsVersionRequest()) {
        const VersionFileInfo info = ParseVersionFile(View(data));
        if (!info.text)
            return;
        // A field absent from the file leaves the value from an earlier check in place.
        if (info.version)
            m_newSoftVersion = *info.version;
        if (info.downloadUrl)
            m_downloadUrl = QString::fromStdString(*info.downloadUrl);
        if (m_SettingApp)
            m_SettingApp->VersionRequestCompleted();
        return;
    }
    // The package waits here until its signature request has ended; the dialog does not see it
    // before.
    m_Package = data;
    FetchSignature();
}

void CHttpClient::FetchSignature() {
    // The signature lies beside the package: for ".../suite.zip" it is ".../suite.zip.sig".
    QNetworkReply* reply = m_Network.get(Request(m_httpUrl + QStringLiteral(".sig")));
    m_SignatureReply = reply;
    // Shared by the two handlers below, which run after this function has returned.
    auto signature = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, signature] {
        *signature += reply->readAll();
        // An oversized signature is aborted and so treated like a failed fetch.
        if (static_cast<std::size_t>(signature->size()) > kMaxSignatureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, signature] {
        reply->deleteLater();
        if (m_SignatureReply != reply)
            return;
        m_SignatureReply = nullptr;
        const QByteArray archive = std::exchange(m_Package, {});
        // A failed fetch passes on an empty signature instead of stopping here. Verification then
        // refuses it, so the user gets a message and partial data is never used.
        const bool fetched = reply->error() == QNetworkReply::NoError;
        if (m_SoftUpdate)
            m_SoftUpdate->PackageDownloaded(archive, fetched ? *signature : QByteArray(),
                                            m_newSoftVersion);
    });
}

// ---- CSoftUpdate ----

CSoftUpdate::CSoftUpdate(UpdateSettings settings, QWidget* parent)
    : QDialog(parent), m_Settings(std::move(settings)) {
    setWindowTitle(Text("Software Update"));
    auto* box = new QVBoxLayout(this);
    m_TextTitle = new QLabel(Text("Software Update"), this);
    QFont bold = m_TextTitle->font();
    bold.setBold(true);
    m_TextTitle->setFont(bold);
    m_SoftVersionInfo = new QLabel(this);
    m_TextTips = new QLabel(Text("checking_version"), this);
    m_TextTips->setObjectName(QStringLiteral("message"));
    m_TextTips->setWordWrap(true);
    m_TextTips->setMinimumWidth(360);
    m_ProcessIndicatorDownload = new QProgressBar(this);
    m_ProcessIndicatorDownload->setRange(0, 100);
    m_ProcessIndicatorDownload->setValue(0);
    m_ProcessIndicatorDownload->hide();
    m_BtnUpdate = new QPushButton(Text("Update"), this);
    m_BtnCancel = new QPushButton(Text("Cancel"), this);
    // Stays disabled until VersionRequestCompleted reports a newer version.
    m_BtnUpdate->setEnabled(false);
    // Without this, Return could press a button in the dialog by itself.
    m_BtnUpdate->setAutoDefault(false);
    m_BtnCancel->setAutoDefault(false);
    box->addWidget(m_TextTitle);
    box->addWidget(m_SoftVersionInfo);
    box->addWidget(m_TextTips);
    box->addWidget(m_ProcessIndicatorDownload);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_BtnCancel);
    buttons->addWidget(m_BtnUpdate);
    box->addLayout(buttons);
    connect(m_BtnUpdate, &QPushButton::clicked, this, &CSoftUpdate::UpdateSoftBtnClick);
    connect(m_BtnCancel, &QPushButton::clicked, this, &CSoftUpdate::CancelBtnClick);
}

CSoftUpdate::~CSoftUpdate() = default;

int CSoftUpdate::runModal() {
    // The same dialog object is shown again for later checks, so what the last run left behind is
    // reset first.
    m_TextTips->setText(Text("checking_version"));
    m_BtnUpdate->setEnabled(false);
    m_ProcessIndicatorDownload->hide();
    if (m_App->m_HttpClient)
        m_SoftVersionInfo->setText(
            QString::fromStdString(VersionText(m_App->m_HttpClient->GetCurrentVersionNumber())));
    m_App->CheckWebServerForSoftVersion();
    // In time although the request has been started: its answer comes through the event loop, not
    // from within the call above.
    m_App->m_HttpClient->RegisterSoftUpdate(this);
    const int result = m_App->m_RunModal(*this);
    hide();
    return result;
}

// `message` is set when there is a newer version. Without it the suite is up to date and Update is
// disabled.
void CSoftUpdate::VersionRequestCompleted(const std::optional<QString>& message) {
    if (message) {
        m_TextTips->setText(*message);
        m_BtnUpdate->setEnabled(true);
    } else {
        m_TextTips->setText(Text("lastestversion"));
        m_BtnUpdate->setEnabled(false);
    }
    m_ProcessIndicatorDownload->hide();
}

// The common end of a refused update. `key` is both the log entry and the name of the text shown.
// Update stays disabled, so another try begins with a new version check.
void CSoftUpdate::Refuse(const char* key) {
    std::fprintf(stderr, "InkPrefs: update refused: %s\n", key);
    m_TextTips->setText(Text(key));
    m_BtnUpdate->setEnabled(false);
    m_ProcessIndicatorDownload->hide();
}

void CSoftUpdate::UpdateSoftBtnClick() {
    m_DownloadingPos = 0;
    m_ProcessIndicatorDownload->setValue(0);
    m_ProcessIndicatorDownload->show();
    m_BtnUpdate->setEnabled(false);

    // Downloaded code is never run unchecked: without a key there is no update at all.
    switch (CheckPublicKey(m_Settings.publicKeyPath)) {
        case SignatureCheck::Verified:
            break;
        case SignatureCheck::BadKey:
            return Refuse("update_bad_key");
        // Also covers a missing key file. The test comes before the download, so nothing is
        // fetched that could not be verified afterwards.
        default:
            return Refuse("update_no_key");
    }
    CHttpClient& client = *m_App->m_HttpClient;
    // The address was read from the version file, so it is checked before any request uses it.
    if (!IsHttpUrl(client.m_downloadUrl.toStdString()))
        return Refuse("update_bad_location");
    // From here on the client treats its data as a package. CheckWebServerForSoftVersion sets the
    // address back for the next check.
    client.setHttpUrl(client.m_downloadUrl);
    // Must be known before execute, since UpdateProcess divides by it.
    m_NewestFileSize = client.GetHttpFileLength();
    client.execute();
}

void CSoftUpdate::UpdateProcess(qint64 bytes) {
    // The size is unknown, and dividing by it would be meaningless.
    if (m_NewestFileSize == 0)
        return;
    m_DownloadingPos += static_cast<quint32>(bytes);
    // Multiplied as float, because 50000000 bytes times 100 would already overflow 32 bits. 30 MB
    // of 120 MB gives 25.
    const float percent =
        static_cast<float>(m_DownloadingPos) * 100.0f / static_cast<float>(m_NewestFileSize);
    // More may arrive than the HEAD answer announced, so the value is held at 100.
    m_ProcessIndicatorDownload->setValue(percent >= 100.0f ? 100 : static_cast<int>(percent));
}

// Checks the package and starts the replacement. The signature is verified before the first write,
// and each check that can refuse the package comes before the remover starts, so a refusal there
// leaves the installed suite untouched.
void CSoftUpdate::PackageDownloaded(const QByteArray& archive, const QByteArray& signature,
                                    int version) {
    switch (VerifyDetachedSignature(View(archive), View(signature), m_Settings.publicKeyPath)) {
        case SignatureCheck::Verified:
            break;
        case SignatureCheck::NoKey:
            return Refuse("update_no_key");
        case SignatureCheck::BadKey:
            return Refuse("update_bad_key");
        case SignatureCheck::BadSignature:
            return Refuse("update_bad_signature");
    }
    // Emptied for each update, so the package found below cannot be one left by an earlier
    // download.
    const std::string folder = DownloadFolder(m_Settings.homeFolder);
    if (!RecreateFolder(folder) ||
        !WriteFileAtomically(ArchivePath(folder, version), View(archive)))
        return Refuse("update_folder_failed");
    // The bytes unpacked are the ones verified, not the file just written.
    const ExtractResult unpacked = ExtractArchive(View(archive), folder);
    if (!unpacked.ok()) {
        std::fprintf(stderr, "InkPrefs: update archive: %s (%s)\n",
                     ExtractErrorName(unpacked.error), unpacked.entry.c_str());
        return Refuse("update_bad_archive");
    }
    // The expected file name contains the announced version: 1234 looks for a name ending in
    // "1.2.3.4.mpkg". A correctly signed archive of another version is refused here unless it also
    // holds that name.
    const std::string package = PackagePath(folder, version);
    struct stat st {};
    if (::lstat(package.c_str(), &st) != 0)
        return Refuse("update_no_package");
    // Absolute paths are required so that the programs are not looked up through PATH.
    const auto absolute = [](const std::string& path) { return path.starts_with('/'); };
    if (!absolute(m_Settings.removerProgram) || m_Settings.installer.empty() ||
        !absolute(m_Settings.installer.front()))
        return Refuse("update_bad_programs");

    // The old suite goes first, then the installer runs; both are started directly.
    m_TextTips->setText(Text("update_removing"));
    // A process object from an earlier attempt in this dialog is replaced; deleting a null pointer
    // does nothing.
    delete m_Remover;
    m_Remover = new QProcess(this);
    m_Remover->setProcessChannelMode(QProcess::ForwardedChannels);
    const QString packagePath = QString::fromStdString(package);
    // When the program cannot be started, Qt emits this signal and not finished, so the installer
    // is not run.
    connect(m_Remover, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Refuse("update_no_remover");
    });
    // The path is captured by value, because the remover finishes after this function has
    // returned.
    connect(m_Remover, &QProcess::finished, this,
            [this, packagePath] { StartInstaller(packagePath); });
    m_Remover->start(QString::fromStdString(m_Settings.removerProgram), {QStringLiteral("-hide")});
}

void CSoftUpdate::StartInstaller(const QString& package) {
    QStringList arguments;
    // The first word is the program, and the rest go before the package. "/usr/bin/pkexec
    // /usr/bin/dpkg -i" runs pkexec with "/usr/bin/dpkg", "-i" and the package path. Each is a
    // separate argument, so spaces in the path need no quoting.
    for (std::size_t i = 1; i < m_Settings.installer.size(); ++i)
        arguments << QString::fromStdString(m_Settings.installer[i]);
    arguments << package;
    // A failure to start is only logged: the old suite is gone either way.
    if (!QProcess::startDetached(QString::fromStdString(m_Settings.installer.front()), arguments))
        std::fprintf(stderr, "InkPrefs: update: the installer %s could not be started\n",
                     m_Settings.installer.front().c_str());
    // The installer was started detached and goes on after this program has ended.
    if (m_App && m_App->m_EndProcess)
        m_App->m_EndProcess();
}

void CSoftUpdate::CompleteUpdate() {
    m_BtnUpdate->setEnabled(true);
    done(1);
}

void CSoftUpdate::CancelBtnClick() {
    // Stops running requests first, so that no late answer changes the closed dialog or starts an
    // installation.
    if (m_App && m_App->m_HttpClient)
        m_App->m_HttpClient->cancel();
    done(0);
}

// Escape and closing the window end here, and must stop the transfers just as Cancel does.
void CSoftUpdate::reject() {
    CancelBtnClick();
}

// ---- SoftUpdateChecker ----

UpdateSettings DefaultUpdateSettings() {
    const platform::common::IniConfig config;
    return UpdateSettings::FromConfig(config, platform::common::InkRoot(),
                                      QDir::homePath().toStdString());
}

SoftUpdateChecker::SoftUpdateChecker(QWidget* parent, int builtInVersion, UpdateSettings settings)
    : m_EndProcess([] { QCoreApplication::exit(0); }),
      m_Settings(std::move(settings)),
      m_Parent(parent) {
    m_HttpClient = std::make_unique<CHttpClient>(
        QString::fromStdString(VersionFileLocation(m_Settings.host)), builtInVersion);
    // The client reports version answers through this pointer; the dialog is registered
    // separately, in runModal.
    m_HttpClient->RegisterApp(this);
}

SoftUpdateChecker::~SoftUpdateChecker() {
    // The client goes first: its destructor cancels the replies, so none of them can call the
    // dialog deleted next. The dialog pointer is null if no check was ever made.
    m_HttpClient.reset();
    delete m_SoftUpdate.data();
}

int SoftUpdateChecker::CheckUpdateBtnClick() {
    // Made on the first check and reused after that.
    if (!m_SoftUpdate) {
        m_SoftUpdate = new CSoftUpdate(m_Settings, m_Parent);
        m_SoftUpdate->RegisterApp(this);
    }
    return m_SoftUpdate->runModal();
}

void SoftUpdateChecker::CheckWebServerForSoftVersion() {
    // A check always asks for the version file, also after a package download was started and
    // cancelled: the package is fetched only through Update.
    m_HttpClient->setHttpUrl(QStringLiteral("http://") +
                             QString::fromStdString(VersionFileLocation(m_Settings.host)));
    m_HttpClient->execute();
}

void SoftUpdateChecker::VersionRequestCompleted() {
    if (!m_SoftUpdate)
        return;
    // Left empty when there is nothing newer, which the dialog shows as being up to date.
    std::optional<QString> message;
    if (m_HttpClient->haveNewSoftVersion())
        message = QString::fromStdString(NewVersionMessage(
            getString("foundnewversion"), m_HttpClient->GetNewSoftVersionNumber()));
    m_SoftUpdate->VersionRequestCompleted(message);
}

}  // namespace ink::prefs
