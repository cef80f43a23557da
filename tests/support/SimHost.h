// Starting the built InkHost on the simulated machine (INK_PLATFORM=sim) under a temporary
// root, calling its org.inkdriver.Simulator1 object and reading the simulator's event log.
#pragma once

#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

namespace ink::test {

// The service's well-known bus name.
QString InkHostService();

// The caller's environment plus what the simulated machine needs: the files of the machine
// under `root`, device files from `deviceDir`, one 1920 x 1080 main display, and the event log
// at `logPath` (none when empty).
QProcessEnvironment SimHostEnvironment(const QString& root, const QString& deviceDir,
                                       const QString& logPath = {});

// Starts `program` with `env` (output forwarded) and waits until it owns its bus name; a gtest
// failure otherwise (wrap in ASSERT_NO_FATAL_FAILURE).
void StartSimHost(QProcess& host, const QString& program, const QProcessEnvironment& env,
                  QDBusConnection& bus);

// Kills the service if it still runs.
void StopSimHost(QProcess& host);

bool InkHostRunning(QDBusConnection& bus);

// A blocking call on the service's simulator object (10 s time-out).
QDBusMessage CallSimulator(QDBusConnection& bus, const char* method, const QList<QVariant>& args);

// Reads the simulator's JSON-lines log incrementally.
class SimLogReader {
  public:
    void SetPath(const QString& path) { m_Path = path; }
    const QString& Path() const { return m_Path; }
    // Whole lines written since the last call, parsed (a non-object line is a test failure).
    std::vector<QJsonObject> NewLines();

  private:
    QString m_Path;
    qint64 m_Offset = 0;
};

}  // namespace ink::test
