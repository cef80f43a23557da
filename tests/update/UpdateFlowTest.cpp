// The whole update flow on the offscreen platform against a small HTTP server on 127.0.0.1:
// the version reply and the offer, then Update with a signed archive (remover "-hide", then the
// installer with the package path, then the GUI ends), and the refusals that run nothing.
#include <sys/stat.h>
#include <filesystem>
#include <map>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "inkprefs/PaneText.h"
#include "inkprefs/update/SoftUpdate.h"

namespace ink::prefs {
namespace {

using test::ListTree;
using test::ReadTextFile;
using test::TempDir;
using test::WriteTextFile;

// GET and HEAD of fixed bodies; anything else is 404. Every request line is kept.
class TinyHttpServer {
  public:
    // Port 0 lets the system pick a free port, so parallel runs do not collide; Base() reads back
    // the one chosen.
    TinyHttpServer() {
        m_Server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_Server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_Server.nextPendingConnection())
                Serve(socket);
        });
    }
    QString Base() const { return QStringLiteral("127.0.0.1:%1").arg(m_Server.serverPort()); }
    std::map<QByteArray, QByteArray> bodies;
    QList<QByteArray> requests;

  private:
    // Answers one request per connection: collects bytes until the blank line that ends the
    // headers, looks the path up in bodies, writes the reply and closes. With the socket as
    // context object the handler ends together with the socket.
    void Serve(QTcpSocket* socket) {
        // The request may arrive in several pieces. The shared pointer is copied into the handler,
        // so the buffer lives as long as the connection does.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const auto end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QByteArray method = words.value(0), path = words.value(1);
            requests << method + ' ' + path;
            const auto it = bodies.find(path);
            QByteArray reply;
            if (it == bodies.end()) {
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                reply =
                    "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(it->second.size()) +
                    "\r\nConnection: close\r\n\r\n";
                // A HEAD gets the length of the body without the body, which lets the client learn
                // the download size beforehand.
                if (method == "GET")
                    reply += it->second;
            }
            socket->write(reply);
            socket->disconnectFromHost();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QTcpServer m_Server;
};

constexpr int kNewVersion = 2004;
constexpr char kPackage[] = "VIDavoviZuride_Mac2.0.0.4.mpkg";
constexpr char kArchivePath[] = "/dl/VIDavoviZuride_Mac2.0.0.4.mpkg.zip";
constexpr char kVersionPath[] = "/wp-content/uploads/DriverVersion.txt";

QString Text(const char* key) {
    return QString::fromStdString(getString(key));
}

// A home with a stale download folder, a release key, a served version file, a signed archive,
// and stand-in remover and installer that append their arguments to one log.
class UpdateFlowTest : public ::testing::Test {
  protected:
    // Runs before each test and again for each case of RefusalsRunNothing, so it writes anew what
    // an earlier case may have changed: settings, key, scripts, served bodies and the stale file.
    void SetUp() override {
        home = dir.path() + "/home";
        folder = home + "/Downloads/VIDavoviZuride";
        std::filesystem::create_directories(folder);
        // Marker file: it survives while the download folder is left alone and is gone once the
        // folder has been made anew.
        WriteTextFile(folder + "/stale.txt", "from last time");
        key = test::GenerateEd25519Key();
        WriteTextFile(dir.path() + "/update-key.pem", key.publicPem);
        log = dir.path() + "/programs.log";
        WriteScript("remover", "remover");
        WriteScript("installer", "installer");

        settings.host = server.Base().toStdString();
        settings.publicKeyPath = dir.path() + "/update-key.pem";
        settings.removerProgram = dir.path() + "/remover";
        settings.installer = {dir.path() + "/installer", "--from-update"};
        settings.homeFolder = home;

        archive = QByteArray::fromStdString(test::MakeZip({
            {std::string(kPackage) + "/", "", S_IFDIR | 0755},
            {std::string(kPackage) + "/Contents/payload", std::string(300000, 'p'), S_IFREG | 0644},
        }));
        ServeVersion(kNewVersion, "http://" + server.Base().toStdString() + kArchivePath);
        ServeArchive(archive, test::SignEd25519(archive.toStdString(), key.privatePem));
    }

    void WriteScript(const char* name, const char* word) {
        const std::string path = dir.path() + "/" + name;
        // $* writes the arguments the program received, so a run leaves a line such as "remover
        // -hide". Appending keeps the order of the runs.
        WriteTextFile(path, "#!/bin/sh\necho \"" + std::string(word) + " $*\" >> '" + log + "'\n");
        ::chmod(path.c_str(), 0755);
    }
    void ServeVersion(int version, const std::string& url) {
        // The address line has to end in a bare line feed: with a carriage return before it the
        // dialog refuses the location, as the case "location with a CR" shows.
        server.bodies[kVersionPath] = QByteArray::fromStdString(
            "mac.LastDriverVersion=" + std::to_string(version) + "\r\nmac.LastDriverUrl=" + url +
            "\nmac.LastDriverDescriptor=Pen fixes\r\n");
    }
    void ServeArchive(const QByteArray& bytes, const std::string& signature) {
        server.bodies[kArchivePath] = bytes;
        // The signature is served at the archive's path plus ".sig"; erasing this entry turns that
        // request into a 404.
        server.bodies[QByteArray(kArchivePath) + ".sig"] = QByteArray::fromStdString(signature);
    }

    // Opens the dialog through the About tab's entry, waits for the version reply, and hands
    // the shown dialog to `work`.
    int RunCheck(const std::function<void(CSoftUpdate&)>& work) {
        // A new checker is made per run, so settings have to be arranged before this call. 2003 is
        // the installed version that the served one is compared with.
        checker = std::make_unique<SoftUpdateChecker>(nullptr, 2003, settings);
        // Counts the request to end the GUI instead of carrying it out, since that would take the
        // test process down.
        checker->m_EndProcess = [this] { ++ended; };
        // Takes the place of a modal loop: shows the dialog, lets `work` act on it and returns the
        // dialog's result. Events are processed inside the qWaitFor calls.
        checker->m_RunModal = [&](QDialog& dialog) {
            dialog.show();
            auto& update = static_cast<CSoftUpdate&>(dialog);
            // The dialog starts with the "checking_version" text; any other text means the reply
            // was handled. This is an EXPECT, so `work` still runs after a timeout of 10 seconds.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return update.m_TextTips->text() != Text("checking_version"); }, 10000));
            work(update);
            return dialog.result();
        };
        return checker->CheckUpdateBtnClick();
    }
    // Presses Update and waits until the dialog shows `key`'s text (or the GUI ended).
    static bool PressUpdateUntil(CSoftUpdate& dialog, const char* key, const int& ended) {
        QTest::mouseClick(dialog.m_BtnUpdate, Qt::LeftButton);
        // With a null key, just the end of the GUI stops the wait early. `ended` comes in by
        // reference, so the change made by m_EndProcess is seen while events run.
        return QTest::qWaitFor(
            [&] { return ended > 0 || (key && dialog.m_TextTips->text() == Text(key)); }, 20000);
    }

    // Declared first and so destroyed last: the checker is gone before the folder with its key and
    // programs is deleted.
    TempDir dir;
    TinyHttpServer server;
    std::string home, folder, log;
    test::TestKey key;
    UpdateSettings settings;
    QByteArray archive;
    std::unique_ptr<SoftUpdateChecker> checker;
    int ended = 0;
};

TEST_F(UpdateFlowTest, VersionReplyOffersOnlyANewerVersion) {
    // Every text the dialog shows has an English entry (the table falls back to the key).
    for (const char* name :
         {"checking_version", "foundnewversion", "lastestversion", "update_no_key",
          "update_bad_key", "update_bad_location", "update_bad_signature", "update_folder_failed",
          "update_bad_archive", "update_no_package", "update_bad_programs", "update_no_remover",
          "update_removing"})
        EXPECT_NE(getString(name), name);
    const struct {
        const char* name;
        int version;
        bool offered;
    } cases[] = {{"newer", kNewVersion, true}, {"same", 2003, false}, {"older", 1999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServeVersion(c.version, "http://x/p.zip");
        RunCheck([&](CSoftUpdate& dialog) {
            EXPECT_EQ(dialog.m_TextTips->text(),
                      c.offered ? QStringLiteral(" %1 2.0.0.4").arg(Text("foundnewversion"))
                                : Text("lastestversion"));
            EXPECT_EQ(dialog.m_BtnUpdate->isEnabled(), c.offered);
            EXPECT_FALSE(dialog.m_ProcessIndicatorDownload->isVisible());
        });
    }
    // Without the version key nothing is offered.
    server.bodies[kVersionPath] = "mac.LastDriverUrl=http://x/p.zip\nmac.LastDriverDescriptor=";
    RunCheck([&](CSoftUpdate& dialog) {
        EXPECT_EQ(dialog.m_TextTips->text(), Text("lastestversion"));
        EXPECT_FALSE(dialog.m_BtnUpdate->isEnabled());
    });
    // Cancel ends the dialog with 0.
    EXPECT_EQ(RunCheck([](CSoftUpdate& dialog) {
                  // The click closes the dialog inside `work`, before RunCheck's hook reads
                  // result(); that 0 then comes back through CheckUpdateBtnClick.
                  QTest::mouseClick(dialog.m_BtnCancel, Qt::LeftButton);
              }),
              0);
}

TEST_F(UpdateFlowTest, UpdateRemovesThenInstallsTheVerifiedPackageAndEnds) {
    RunCheck([&](CSoftUpdate& dialog) {
        ASSERT_TRUE(dialog.m_BtnUpdate->isEnabled());
        // No message is awaited: success shows itself by the end of the GUI. A failed ASSERT here
        // leaves just the lambda, so the checks after RunCheck still run.
        ASSERT_TRUE(PressUpdateUntil(dialog, nullptr, ended));
        EXPECT_EQ(dialog.m_ProcessIndicatorDownload->value(), 100) << "size from the HEAD";
    });
    EXPECT_EQ(ended, 1);
    const std::string package = folder + "/" + kPackage;
    // "remover -hide" is 13 characters. The line must be there without a wait, which shows that
    // the remover ran before the GUI was ended.
    EXPECT_EQ(ReadTextFile(log).substr(0, 13), "remover -hide");
    // The installer is started detached: wait for its line.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadTextFile(log).find("installer") != std::string::npos; }, 10000));
    // Comparing the whole log proves the order and that neither program ran twice.
    EXPECT_EQ(ReadTextFile(log), "remover -hide\ninstaller --from-update " + package + "\n");
    // ListTree sorts by character, so ".zip" comes before "/Contents": '.' precedes '/' in ASCII.
    EXPECT_EQ(ListTree(folder),
              (std::vector<std::string>{kPackage, std::string(kPackage) + ".zip",
                                        std::string(kPackage) + "/Contents",
                                        std::string(kPackage) + "/Contents/payload"}))
        << "a fresh folder: the stale file is gone";
    EXPECT_EQ(ReadTextFile(package + ".zip"), archive.toStdString());
    EXPECT_TRUE(server.requests.contains(QByteArray("HEAD ") + kArchivePath));
    EXPECT_TRUE(server.requests.contains(QByteArray("GET ") + kArchivePath + ".sig"));
}

TEST_F(UpdateFlowTest, RefusalsRunNothing) {
    const std::string outsideName = dir.path() + "/escaped";
    // The archive gets a valid signature in its case, so the refusal has to come from unpacking.
    // Three steps up from home/Downloads/VIDavoviZuride is the temporary folder itself, where
    // outsideName would appear.
    const QByteArray unsafe = QByteArray::fromStdString(test::MakeZip({
        {kPackage, "package", S_IFREG | 0644},
        {"../../../escaped", "x", S_IFREG | 0644},
    }));
    const std::string archiveUrl = "http://" + server.Base().toStdString() + kArchivePath;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
        bool downloadFolderTouched;
    };
    const Case cases[] = {
        {"bad signature",
         [&] { ServeArchive(archive, test::SignEd25519("other bytes", key.privatePem)); },
         "update_bad_signature", false},
        {"signature missing", [&] { server.bodies.erase(QByteArray(kArchivePath) + ".sig"); },
         "update_bad_signature", false},
        {"signed by another key",
         [&] {
             ServeArchive(archive, test::SignEd25519(archive.toStdString(),
                                                     test::GenerateEd25519Key().privatePem));
         },
         "update_bad_signature", false},
        {"no key configured", [&] { settings.publicKeyPath.clear(); }, "update_no_key", false},
        {"key file missing", [&] { settings.publicKeyPath += ".gone"; }, "update_no_key", false},
        {"location not http", [&] { ServeVersion(kNewVersion, "file:///etc/passwd"); },
         "update_bad_location", false},
        {"location with a CR",
         [&] {
             // Written by hand instead of through ServeVersion, because the carriage return after
             // an otherwise good address is the point of the case.
             server.bodies[kVersionPath] = QByteArray::fromStdString(
                 "mac.LastDriverVersion=2004\r\nmac.LastDriverUrl=" + archiveUrl +
                 "\r\nmac.LastDriverDescriptor=x");
         },
         "update_bad_location", false},
        {"unsafe archive, signed",
         [&] { ServeArchive(unsafe, test::SignEd25519(unsafe.toStdString(), key.privatePem)); },
         "update_bad_archive", true},
        {"no package for the version",
         [&] {
             const QByteArray other = QByteArray::fromStdString(
                 test::MakeZip({{"VIDavoviZuride_Mac2.0.0.3.mpkg", "old", S_IFREG | 0644}}));
             ServeArchive(other, test::SignEd25519(other.toStdString(), key.privatePem));
         },
         "update_no_package", true},
        {"relative remover", [&] { settings.removerProgram = "InkRemover"; }, "update_bad_programs",
         true},
        {"remover missing", [&] { settings.removerProgram = dir.path() + "/no-remover"; },
         "update_no_remover", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case; it must come before arrange(), which changes what SetUp has
        // just put in place.
        SetUp();
        std::filesystem::remove(log);
        c.arrange();
        RunCheck([&](CSoftUpdate& dialog) {
            ASSERT_TRUE(dialog.m_BtnUpdate->isEnabled());
            ASSERT_TRUE(PressUpdateUntil(dialog, c.message, ended));
            QTest::qWait(300);  // time for anything that should not happen
            EXPECT_EQ(dialog.m_TextTips->text(), Text(c.message));
            EXPECT_FALSE(dialog.m_BtnUpdate->isEnabled());
        });
        // Not reset between cases, so an end of the GUI in one case also fails the later ones.
        EXPECT_EQ(ended, 0);
        EXPECT_FALSE(std::filesystem::exists(log)) << "neither remover nor installer ran";
        EXPECT_FALSE(std::filesystem::exists(outsideName));
        EXPECT_EQ(std::filesystem::exists(folder + "/stale.txt"), !c.downloadFolderTouched);
        for (const std::string& path : ListTree(home))
            EXPECT_TRUE(path == "Downloads" || path.starts_with("Downloads/VIDavoviZuride"))
                << path;
    }
}

}  // namespace
}  // namespace ink::prefs

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is built before the tests run and outlives them.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
