/*
 * Runs the service as a separate process for a test and talks to it over D-Bus. A test builds the
 * environment, starts the host with it, sends calls to the simulator object and reads the effects
 * back from the JSON log. Calls made before StartSimHost has seen the bus name would find no
 * service.
 */
#include "SimHost.h"

#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "WaitFor.h"
#include "platform/qt/DBusNames.h"

namespace ink::test {

QString InkHostService() {
    return QStringLiteral("org.inkdriver.InkHost");
}

QProcessEnvironment SimHostEnvironment(const QString& root, const QString& deviceDir,
                                       const QString& logPath) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("INK_PLATFORM"), QStringLiteral("sim"));
    if (!logPath.isEmpty())
        env.insert(QStringLiteral("INK_SIM_LOG"), logPath);
    env.insert(QStringLiteral("INK_ROOT"), root);
    env.insert(QStringLiteral("INK_DEVICE_DIR"), deviceDir);
    env.insert(QStringLiteral("INK_SIM_DISPLAYS"), QStringLiteral("1,0,0,1920,1080,0,0"));
    return env;
}

void StartSimHost(QProcess& host, const QString& program, const QProcessEnvironment& env,
                  QDBusConnection& bus) {
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(program, {});
    ASSERT_TRUE(host.waitForStarted(10000));
    // A started process has not necessarily reached the bus yet, so the name is awaited
    // separately.
    ASSERT_TRUE(WaitFor([&] { return InkHostRunning(bus); })) << "InkHost never claimed its name";
}

void StopSimHost(QProcess& host) {
    if (host.state() != QProcess::NotRunning) {
        // Waiting after the kill makes sure that the process has ended before its QProcess is
        // reused or destroyed.
        host.kill();
        host.waitForFinished(10000);
    }
}

bool InkHostRunning(QDBusConnection& bus) {
    const QDBusReply<bool> r = bus.interface()->isServiceRegistered(InkHostService());
    // A failed query counts as not running.
    return r.isValid() && r.value();
}

QDBusMessage CallSimulator(QDBusConnection& bus, const char* method, const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        InkHostService(), QLatin1String(platform::qt::kSimulatorPath),
        QLatin1String(platform::qt::kSimulatorInterface), QLatin1String(method));
    call.setArguments(args);
    return bus.call(call, QDBus::Block, 10000);
}

std::vector<QJsonObject> SimLogReader::NewLines() {
    QFile file(m_Path);
    std::vector<QJsonObject> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    file.seek(m_Offset);
    const QByteArray data = file.readAll();
    // With no newline lastIndexOf gives -1, so end is 0 and nothing is consumed. For {"a":1}, a
    // newline and a half-written line, end is 8, and the rest is read again next time.
    const qsizetype end = data.lastIndexOf('\n') + 1;  // only whole lines
    m_Offset += end;
    for (const QByteArray& line : data.left(end).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        EXPECT_TRUE(doc.isObject()) << line.toStdString();
        // A line that is not an object still adds an empty one, so the count matches the lines.
        out.push_back(doc.object());
    }
    return out;
}

}  // namespace ink::test
