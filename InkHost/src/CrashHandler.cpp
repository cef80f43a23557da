/*
 * Turns an exception that nothing caught into a crash report, offers it as a prefilled mail and
 * writes it to the system log before the process aborts. Installing sets a terminate handler and
 * keeps the launcher, log, mail address and stack provider in one static record, because such a
 * handler takes no arguments. On termination the handler builds the report from the active
 * exception and passes it on.
 */
#include "inkhost/CrashHandler.h"

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace ink::host {

namespace pf = ink::platform;

std::string BuildCrashMailLink(const ExceptionReport& report, const std::string& mail) {
    std::string stack;
    for (std::size_t i = 0; i < report.callStack.size(); ++i) {
        if (i > 0)
            stack += "<br>";
        stack += report.callStack[i];
    }
    return "mailto://" + mail + "?subject=bug报告&body=感谢您的配合!<br><br><br>错误详情:<br>" +
           report.name + "<br>--------------------------<br>" + report.reason +
           "<br>---------------------<br>" + stack;
}

namespace {

// The call stack as a list: "(\n    frame,\n    frame\n)".
std::string DescribeStack(const std::vector<std::string>& frames) {
    // Frames "a" and "b" give "(\n    a,\n    b\n)"; with no frames the loop is skipped and the
    // result is "()".
    std::string text = "(";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        text += i == 0 ? "\n    " : ",\n    ";
        text += frames[i];
    }
    text += frames.empty() ? ")" : "\n)";
    return text;
}

}  // namespace

void UncaughtExceptionHandler(const ExceptionReport& report, pf::Launcher& launcher,
                              pf::SystemLog& log, const std::string& mail) {
    // Whether or not a mail program opens, the log keeps the report.
    launcher.OpenUrl(BuildCrashMailLink(report, mail));
    log.Write("InkHost, CRASH: " + report.name + ": " + report.reason);
    log.Write("InkHost, Stack Trace: " + DescribeStack(report.callStack));
    RepairException();
}

// The run loop of this platform has no modes to drain after a report; the process ends
// right after the handler anyway.
void RepairException() {}

namespace {

struct Installation {
    // Both pointers are borrowed, so the launcher and log must outlive the installation, up to the
    // uninstall call that clears them.
    pf::Launcher* launcher = nullptr;
    pf::SystemLog* log = nullptr;
    std::string mail;
    StackProvider stack;
    std::terminate_handler previous = nullptr;
    bool installed = false;
};

// The terminate handler is a plain function; it finds its context here.
Installation& CurrentInstallation() {
    static Installation installation;
    return installation;
}

[[noreturn]] void OnTerminate() {
    Installation& inst = CurrentInstallation();
    ExceptionReport report;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // An exception_ptr cannot be inspected directly; rethrowing it here lets the catch
            // clauses sort out its type. Something thrown that is not a std::exception gets a
            // fixed name and an empty reason.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            report.name = typeid(e).name();
            report.reason = e.what();
        } catch (...) {
            report.name = "unknown exception";
        }
    } else {
        report.name = "std::terminate";
        report.reason = "terminate called without an active exception";
    }
    if (inst.stack) {
        report.callStack = inst.stack();
    }
    if (inst.launcher && inst.log) {
        UncaughtExceptionHandler(report, *inst.launcher, *inst.log, inst.mail);
    }
    // A terminate handler must not return, so the process ends here even when nothing is installed
    // to take the report.
    std::abort();
}

}  // namespace

void InstallUncaughtExceptionHandler(pf::Launcher& launcher, pf::SystemLog& log,
                                     const std::string& mail, StackProvider stack) {
    Installation& inst = CurrentInstallation();
    inst.launcher = &launcher;
    inst.log = &log;
    inst.mail = mail;
    inst.stack = std::move(stack);
    // A second install only swaps the context. Calling set_terminate again would return
    // OnTerminate itself as the previous handler, and uninstalling would then put it back.
    if (!inst.installed) {
        inst.previous = std::set_terminate(OnTerminate);
        inst.installed = true;
    }
}

void UninstallUncaughtExceptionHandler() {
    Installation& inst = CurrentInstallation();
    if (inst.installed) {
        std::set_terminate(inst.previous);
        inst.installed = false;
    }
    inst.launcher = nullptr;
    inst.log = nullptr;
    inst.stack = nullptr;
}

}  // namespace ink::host
