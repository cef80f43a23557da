#include "platform/linux/HidrawAccess.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace ink::platform::linux_backend {

namespace {

// Largest report the hid core hands to hidraw (HID_MAX_BUFFER_SIZE).
constexpr std::size_t kMaxReport = 16384;

void ReleaseGrabs(std::vector<int>& fds) {
    for (int fd : fds) {
        ::ioctl(fd, EVIOCGRAB, 0);
        ::close(fd);
    }
    fds.clear();
}

}  // namespace

HidrawDevice::HidrawDevice(RunLoop& loop, int fd, std::vector<int> grabbedEvdev)
    : m_Loop(loop), m_Fd(fd), m_Grabbed(std::move(grabbedEvdev)), m_Buffer(kMaxReport) {}

HidrawDevice::~HidrawDevice() {
    *m_Alive = false;
    if (m_Source)
        m_Loop.RemoveSource(m_Source);
    ReleaseGrabs(m_Grabbed);
    if (m_Fd >= 0)
        ::close(m_Fd);
}

bool HidrawDevice::StartQueue(std::size_t /*depth*/, ReportCallback onReport) {
    if (m_Fd < 0 || !onReport)
        return false;
    m_OnReport = std::move(onReport);
    if (!m_Source)
        m_Source = m_Loop.AddFdSource(m_Fd, [this] { OnReadable(); });
    return m_Source != 0;
}

// hidraw hands out exactly one report per read(); the loop drains the node until EAGAIN so
// that one wake-up delivers everything that queued meanwhile.
void HidrawDevice::OnReadable() {
    const std::shared_ptr<bool> alive = m_Alive;
    for (;;) {
        const ssize_t n = ::read(m_Fd, m_Buffer.data(), m_Buffer.size());
        if (n > 0) {
            m_OnReport(m_Buffer.data(), static_cast<std::size_t>(n));
            if (!*alive)
                return;  // the callback destroyed the channel
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file or ENODEV: the device is gone; its removal arrives from udev. Stop
        // watching so that a dead descriptor does not keep waking the loop.
        m_Loop.RemoveSource(m_Source);
        m_Source = 0;
        return;
    }
}

int HidrawDevice::SetOutputReport(std::uint8_t reportId, const std::uint8_t* data,
                                  std::size_t length, std::uint32_t timeoutMs) {
    if (m_Fd < 0)
        return -EBADF;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length + 1);
    if (reportId != 0 && !(length > 0 && data && data[0] == reportId))
        bytes.push_back(reportId);
    if (data)
        bytes.insert(bytes.end(), data, data + length);
    return WriteWithTimeout(m_Fd, std::move(bytes), timeoutMs);
}

// A hidraw write() is synchronous: the USB transfer behind it (interrupt OUT or SET_REPORT
// on the control pipe) may take the usbhid timeout of 5 s, and O_NONBLOCK does not change
// that. The write therefore runs on a helper thread with its own duplicate of the descriptor
// and the caller waits at most `timeoutMs`; a non-blocking descriptor that is not ready is
// polled for POLLOUT within the same deadline. A timed-out write finishes or fails on its own
// later and is not retried.
int WriteWithTimeout(int fd, std::vector<std::uint8_t> bytes, std::uint32_t timeoutMs) {
    struct Job {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int status = 0;
    };
    const int writeFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (writeFd < 0)
        return -errno;
    auto job = std::make_shared<Job>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    try {
        std::thread([job, writeFd, deadline, data = std::move(bytes)] {
            // A descriptor whose other end went away must give EPIPE here, not end the process.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            int status = 0;
            for (;;) {
                const ssize_t n = ::write(writeFd, data.data(), data.size());
                if (n >= 0) {
                    status = static_cast<std::size_t>(n) == data.size() ? 0 : -EIO;
                    break;
                }
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    status = -errno;
                    break;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                pollfd p{writeFd, POLLOUT, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
                    status = -ETIMEDOUT;
                    break;
                }
            }
            ::close(writeFd);
            std::lock_guard lock(job->mutex);
            job->finished = true;
            job->status = status;
            job->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        ::close(writeFd);
        return -e.code().value();
    }
    std::unique_lock lock(job->mutex);
    if (!job->done.wait_until(lock, deadline, [&] { return job->finished; }))
        return -ETIMEDOUT;
    return job->status;
}

HidrawAccess::HidrawAccess(RunLoop& loop, std::shared_ptr<HidrawNodes> nodes)
    : m_Loop(loop), m_Nodes(std::move(nodes)), m_Udev(udev_new()) {}

HidrawAccess::~HidrawAccess() {
    if (m_Udev)
        udev_unref(m_Udev);
}

std::vector<std::string> HidrawAccess::EvdevNodes(const std::string& hidSyspath) const {
    std::vector<std::string> result;
    if (!m_Udev || hidSyspath.empty())
        return result;
    udev_device* hid = udev_device_new_from_syspath(m_Udev, hidSyspath.c_str());
    if (!hid)
        return result;
    udev_enumerate* en = udev_enumerate_new(m_Udev);
    if (en) {
        udev_enumerate_add_match_parent(en, hid);
        udev_enumerate_add_match_subsystem(en, "input");
        udev_enumerate_scan_devices(en);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
            udev_device* dev =
                udev_device_new_from_syspath(m_Udev, udev_list_entry_get_name(entry));
            if (!dev)
                continue;
            const char* node = udev_device_get_devnode(dev);
            const char* sysname = udev_device_get_sysname(dev);
            if (node && sysname && std::string(sysname).rfind("event", 0) == 0) {
                result.emplace_back(node);
            }
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }
    udev_device_unref(hid);
    return result;
}

std::unique_ptr<HidDevice> HidrawAccess::Open(HidServiceId service, int& status,
                                              bool& pluginFailed) {
    status = 0;
    pluginFailed = false;
    const auto node = m_Nodes->Find(service);
    if (!node || node->devnode.empty()) {
        status = -ENODEV;
        pluginFailed = true;
        return nullptr;
    }
    const int fd = ::open(node->devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        status = -errno;
        // A node that does not exist (any more) is a missing interface; permission or a
        // busy node is a device held elsewhere.
        pluginFailed = errno == ENOENT || errno == ENODEV || errno == ENXIO;
        return nullptr;
    }
    // The kernel's own input devices of this HID device would move the pointer as a mouse:
    // grab them for as long as the channel is open. A node we may not open or that cannot
    // be grabbed is left alone; one grabbed by someone else makes the open fail.
    std::vector<int> grabbed;
    for (const std::string& evdev : EvdevNodes(node->hidSyspath)) {
        const int efd = ::open(evdev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (efd < 0) {
            std::fprintf(stderr, "cannot open %s for grabbing\n", evdev.c_str());
            continue;
        }
        if (::ioctl(efd, EVIOCGRAB, 1) == 0) {
            grabbed.push_back(efd);
            continue;
        }
        const int err = errno;
        ::close(efd);
        if (err == EBUSY) {
            ReleaseGrabs(grabbed);
            ::close(fd);
            status = -EBUSY;
            return nullptr;
        }
    }
    return std::make_unique<HidrawDevice>(m_Loop, fd, std::move(grabbed));
}

}  // namespace ink::platform::linux_backend
