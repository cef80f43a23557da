// A umockdev testbed with fake USB tablets: a usb_device, its interfaces, their hid devices
// with report descriptors, and hidraw nodes backed by PTYs that the test writes reports to.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ink::test {

class MockTestbed {
  public:
    MockTestbed() : m_Testbed(umockdev_testbed_new()) {}
    ~MockTestbed() {
        for (int fd : m_Fds)
            ::close(fd);
        g_object_unref(m_Testbed);
    }
    MockTestbed(const MockTestbed&) = delete;
    MockTestbed& operator=(const MockTestbed&) = delete;

    UMockdevTestbed* Get() { return m_Testbed; }
    std::string Root() {
        gchar* r = umockdev_testbed_get_root_dir(m_Testbed);
        std::string s = r;
        g_free(r);
        return s;
    }

    // usb_device "usb<bus>/<bus>-<portPath>" with its ids (hex, as sysfs shows them).
    std::string AddUsbDevice(int bus, int devnum, const std::string& portPath,
                             const std::string& vendor, const std::string& product) {
        const std::string name =
            "usb" + std::to_string(bus) + "/" + std::to_string(bus) + "-" + portPath;
        char devname[64];
        std::snprintf(devname, sizeof devname, "/dev/bus/usb/%03d/%03d", bus, devnum);
        const std::string dev = "189:" + std::to_string((bus - 1) * 128 + devnum - 1);
        return Take(umockdev_testbed_add_device(
            m_Testbed, "usb", name.c_str(), nullptr, "idVendor", vendor.c_str(), "idProduct",
            product.c_str(), "busnum", std::to_string(bus).c_str(), "devnum",
            std::to_string(devnum).c_str(), "devpath", portPath.c_str(), "dev", dev.c_str(),
            nullptr, "DEVTYPE", "usb_device", "DEVNAME", devname, nullptr));
    }

    // One HID interface of a USB device: interface, hid device, hidraw node. Returns the
    // hidraw syspath.
    std::string AddHidInterface(const std::string& usb, int number, const std::string& hidName,
                                std::vector<std::uint8_t> descriptor, const std::string& hidraw) {
        const std::string base = usb.substr(usb.rfind('/') + 1);
        const std::string iface = base + ":1." + std::to_string(number);
        const std::string ifacePath = Take(umockdev_testbed_add_device(
            m_Testbed, "usb", iface.c_str(), usb.c_str(), "bInterfaceNumber",
            ("0" + std::to_string(number)).c_str(), nullptr, "DEVTYPE", "usb_interface", nullptr));
        return AddHid(ifacePath, hidName, std::move(descriptor), hidraw);
    }

    // A hid device with a hidraw child under any parent (null: top level, like uhid).
    std::string AddHid(const std::string& parent, const std::string& hidName,
                       std::vector<std::uint8_t> descriptor, const std::string& hidraw) {
        const std::string hidDev = "0003:3D5B:0002." + std::to_string(++m_HidCount);
        const std::string hidPath = Take(umockdev_testbed_add_device(
            m_Testbed, "hid", hidDev.c_str(), parent.empty() ? nullptr : parent.c_str(), nullptr,
            "HID_NAME", hidName.c_str(), nullptr));
        umockdev_testbed_set_attribute_binary(m_Testbed, hidPath.c_str(), "report_descriptor",
                                              descriptor.data(),
                                              static_cast<gint>(descriptor.size()));
        const std::string devname = "/dev/" + hidraw;
        const std::string dev = "240:" + std::to_string(m_HidCount);
        return Take(umockdev_testbed_add_device(m_Testbed, "hidraw", hidraw.c_str(),
                                                hidPath.c_str(), "dev", dev.c_str(), nullptr,
                                                "DEVNAME", devname.c_str(), nullptr));
    }

    std::string HidOf(const std::string& hidrawSyspath) {
        return hidrawSyspath.substr(0, hidrawSyspath.rfind('/'));
    }

    // Makes /dev/<name> a raw PTY and returns the master side (reports written there are
    // read from the node). The slave stays open so that writes never fail.
    int MakePtyNode(const std::string& name) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return -1;
        termios ios{};
        ::tcgetattr(slave, &ios);
        ::cfmakeraw(&ios);
        ::tcsetattr(slave, TCSANOW, &ios);
        char* pts = ::ptsname(master);
        const std::string link = Root() + "/dev/" + name;
        if (!pts || ::symlink(pts, link.c_str()) != 0)
            return -1;
        m_Fds.push_back(master);
        m_Fds.push_back(slave);
        return master;
    }

    // An empty regular file as /dev/<name>, for a node whose calls an IoctlHandler answers.
    bool MakeFileNode(const std::string& name) {
        const std::string path = Root() + "/dev/" + name;
        const std::string dir = path.substr(0, path.rfind('/'));
        g_mkdir_with_parents(dir.c_str(), 0755);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    void Uevent(const std::string& syspath, const char* action) {
        umockdev_testbed_uevent(m_Testbed, syspath.c_str(), action);
    }
    // The kernel announces a removal before the sysfs entry goes; umockdev's remove_device
    // sends nothing by itself.
    void Unplug(const std::string& syspath) {
        Uevent(syspath, "remove");
        umockdev_testbed_remove_device(m_Testbed, syspath.c_str());
    }

  private:
    static std::string Take(gchar* s) {
        std::string r = s ? s : "";
        g_free(s);
        return r;
    }

    UMockdevTestbed* m_Testbed;
    std::vector<int> m_Fds;
    int m_HidCount = 0;
};

// A pen interface (report id 9, plus a feature report) and a key interface (report id 7).
inline std::vector<std::uint8_t> PenDescriptor() {
    return {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x09, 0x09, 0x20, 0xA1, 0x00, 0x75,
            0x08, 0x95, 0x08, 0x81, 0x02, 0x81, 0x02, 0xC0, 0x85, 0x02, 0xB1, 0x02, 0xC0};
}
inline std::vector<std::uint8_t> KeyDescriptor() {
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x07,
            0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0xC0};
}

}  // namespace ink::test
