// inklog2png: turns the simulated machine's event log (INK_SIM_LOG) into a picture of what
// the system received, and optionally a text listing of the pen events.
// Usage: inklog2png LOG OUT.png [--size WxH] [--title TEXT] [--list OUT.txt]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QGuiApplication>

#include "LogPicture.h"

// Exit status is 2 for wrong arguments, 1 when a file cannot be read or written, and 0 otherwise.
// Log lines that are not JSON objects are only counted and do not change it.
int main(int argc, char** argv) {
    // Drawing needs no display server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor picks the platform plugin, so the variable above must be set first; a value
    // already in the environment is kept.
    QGuiApplication app(argc, argv);
    std::string logPath, pngPath, listPath, title = "InkHost on the simulated machine";
    int width = 1920, height = 1080;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option is recognised only when a value follows it. As the last argument it falls
        // through to the branches for file names.
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 ||
                height < 16 || width > 16384 || height > 16384) {
                std::fprintf(stderr, "inklog2png: --size WxH, 16 … 16384\n");
                return 2;
            }
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--list" && i + 1 < argc) {
            listPath = argv[++i];
        } else if (logPath.empty()) {
            logPath = arg;
        } else if (pngPath.empty()) {
            pngPath = arg;
        } else {
            // A third file name clears the picture path, so that the check after the loop prints
            // the usage text; leaving the loop keeps a later argument from filling it again.
            pngPath.clear();
            break;
        }
    }
    if (logPath.empty() || pngPath.empty()) {
        std::fprintf(
            stderr, "usage: inklog2png LOG OUT.png [--size WxH] [--title TEXT] [--list OUT.txt]\n");
        return 2;
    }
    std::ifstream in(logPath);
    if (!in) {
        std::fprintf(stderr, "inklog2png: %s: cannot be read\n", logPath.c_str());
        return 1;
    }
    const ink::tools::LogContents log = ink::tools::ReadLog(in);
    if (!listPath.empty()) {
        std::ofstream list(listPath);
        list << " line event    screen point  pressure (0 … 65535)\n";
        for (const auto& sample : log.samples)
            list << ink::tools::Describe(sample) << "\n";
        // Also catches a failed open, since writing to a stream that did not open leaves it in the
        // failed state.
        if (!list) {
            std::fprintf(stderr, "inklog2png: %s: cannot be written\n", listPath.c_str());
            return 1;
        }
    }
    const QImage image = ink::tools::DrawLog(log, QSize(width, height), title);
    if (!image.save(QString::fromStdString(pngPath), "PNG")) {
        std::fprintf(stderr, "inklog2png: %s: cannot be written\n", pngPath.c_str());
        return 1;
    }
    std::printf("%s: %d log lines, %zu pen events", logPath.c_str(), log.lines, log.samples.size());
    // The map is sorted by name, so equal logs give equal summaries.
    for (const auto& [name, n] : log.counts)
        std::printf(", %s %d", name.c_str(), n);
    std::printf("\n");
    if (log.unreadable > 0)
        std::printf("%d lines were not JSON objects\n", log.unreadable);
    return 0;
}
