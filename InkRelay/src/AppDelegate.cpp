#include "inkrelay/AppDelegate.h"

#include <utility>

namespace ink::relay {

using platform::Descriptor;
using platform::EventParams;

AppDelegate::AppDelegate(platform::EventServer& server, std::function<void()> quit)
    : m_Server(server), m_Quit(std::move(quit)) {}

void AppDelegate::applicationDidFinishLaunching() {
    m_Server.InstallHandler(kCoreSuite, kCreateElement, &AppDelegate::handleCreateContext);
    m_Server.InstallHandler(kCoreSuite, kDelete, &AppDelegate::handleDestoryContext);
    m_Server.InstallHandler(kCoreSuite, kGetData, &AppDelegate::handleDataForAttribute);
    m_Server.InstallHandler(kCoreSuite, kCountElements, &AppDelegate::handleControlCountOfContext);
    m_Server.InstallHandler(kCoreSuite, kSetData, &AppDelegate::handleSetData);
    // Lets the remover and tests stop the relay without a signal.
    m_Server.InstallHandler("aevt", "quit", [this](const EventParams&, EventParams&) {
        if (m_Quit)
            m_Quit();
        return 0;
    });
}

int AppDelegate::handleCreateContext(const EventParams&, EventParams&) {
    return 0;
}

int AppDelegate::handleDestoryContext(const EventParams&, EventParams&) {
    return 0;
}

// The same answer whatever the direct object and the requested type ("rtyp") ask for:
// programs only check that a tablet driver responds.
int AppDelegate::handleDataForAttribute(const EventParams&, EventParams& reply) {
    reply[kDirectObject] = Descriptor{kVersionType, {kVersionBytes.begin(), kVersionBytes.end()}};
    return 0;
}

int AppDelegate::handleControlCountOfContext(const EventParams&, EventParams&) {
    return 0;
}

int AppDelegate::handleSetData(const EventParams&, EventParams&) {
    return 0;
}

}  // namespace ink::relay
