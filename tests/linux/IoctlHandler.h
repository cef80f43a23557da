// A umockdev ioctl/read/write handler on one emulated device node, as a C++ callback. The
// handlers run on umockdev's worker thread; what they record is guarded by a mutex.
#pragma once

#include <umockdev.h>

#include <functional>
#include <mutex>
#include <string>

namespace ink::test {

class IoctlHandler {
  public:
    // Return true when the request was handled (and completed through the client).
    using Handler = std::function<bool(UMockdevIoctlClient* client)>;

    IoctlHandler(UMockdevTestbed* bed, const std::string& devnode, Handler onIoctl,
                 Handler onWrite = {})
        : m_Bed(bed),
          m_Devnode(devnode),
          m_OnIoctl(std::move(onIoctl)),
          m_OnWrite(std::move(onWrite)),
          m_Base(umockdev_ioctl_base_new()) {
        g_signal_connect(m_Base, "handle-ioctl", G_CALLBACK(&IoctlHandler::OnIoctl), this);
        g_signal_connect(m_Base, "handle-write", G_CALLBACK(&IoctlHandler::OnWrite), this);
        GError* error = nullptr;
        m_Attached = umockdev_testbed_attach_ioctl(bed, devnode.c_str(), m_Base, &error);
        if (error)
            g_error_free(error);
    }
    ~IoctlHandler() {
        if (m_Attached)
            umockdev_testbed_detach_ioctl(m_Bed, m_Devnode.c_str(), nullptr);
        g_object_unref(m_Base);
    }
    IoctlHandler(const IoctlHandler&) = delete;
    IoctlHandler& operator=(const IoctlHandler&) = delete;

    bool Attached() const { return m_Attached; }
    std::mutex& Mutex() { return m_Mutex; }

    // The ioctl's argument as the client passed it (a value or a client address).
    static unsigned long Argument(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        return *reinterpret_cast<unsigned long*>(arg->data);
    }

  private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* h = static_cast<IoctlHandler*>(self);
        return h->m_OnIoctl && h->m_OnIoctl(client);
    }
    static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* h = static_cast<IoctlHandler*>(self);
        return h->m_OnWrite && h->m_OnWrite(client);
    }

    UMockdevTestbed* m_Bed;
    std::string m_Devnode;
    Handler m_OnIoctl;
    Handler m_OnWrite;
    UMockdevIoctlBase* m_Base;
    bool m_Attached = false;
    std::mutex m_Mutex;
};

}  // namespace ink::test
