// The remover kills processes by name. So that a test run never touches another program's
// InkHost or InkRelay on this machine, the test program re-runs itself as PID 1 of a private
// PID namespace with its own /proc when the system allows it (root, or unprivileged user
// namespaces); RemoverTestSupport.h's InPrivatePidNamespace() tells the tests.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RemoverTestSupport.h"

namespace {

const char* Unshare() {
    for (const char* path : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const char* unshare = Unshare();
    if (unshare && !std::getenv(ink::test::kNamespaceVariable)) {
        const std::vector<std::string> probe = {unshare, "--pid", "--fork", "--mount-proc",
                                                "/bin/true"};
        if (ink::remover::RunAndWait(probe) == 0) {
            ::setenv(ink::test::kNamespaceVariable, "1", 1);
            std::vector<char*> args = {
                const_cast<char*>(unshare),        const_cast<char*>("--pid"),
                const_cast<char*>("--fork"),       const_cast<char*>("--mount-proc"),
                const_cast<char*>("--kill-child"), const_cast<char*>("--")};
            char self[4096];
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
            if (n > 0) {
                self[n] = '\0';
                args.push_back(self);
                for (int i = 1; i < argc; ++i)
                    args.push_back(argv[i]);
                args.push_back(nullptr);
                ::execv(unshare, args.data());
            }
            ::unsetenv(ink::test::kNamespaceVariable);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
