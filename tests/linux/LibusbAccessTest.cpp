/*
 * Checks that LibusbAccess opens the USB device behind a HID interface and reads string
 * descriptors from it. UsbfsDevice plays the kernel's part: it answers the ioctls that libusb
 * issues on the emulated device node, queues finished transfers until they are reaped, and logs
 * their setup packets. A device source first fills the HidrawNodes it shares with LibusbAccess, so
 * it has to be started and asked for an id before Open(). The logged packets then show what really
 * reached the device.
 */
#include <gtest/gtest.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "IoctlHandler.h"
#include "MockTestbed.h"
#include "PollRunLoop.h"
#include "platform/linux/LibusbAccess.h"
#include "platform/linux/UdevDeviceSource.h"

namespace {

using namespace ink::platform;
using namespace ink::platform::linux_backend;
using Bytes = std::vector<std::uint8_t>;

struct SetupPacket {
    std::uint8_t requestType, request;
    std::uint16_t value, index, length;
    bool operator==(const SetupPacket&) const = default;
};

// usbdevfs as libusb drives it for a control transfer: SUBMITURB with the setup packet and
// the data stage in one buffer, then REAPURBNDELAY for the finished URB. String descriptors
// come from a table; an index without an entry stalls like a real device.
class UsbfsDevice {
  public:
    UsbfsDevice(UMockdevTestbed* bed, const std::string& devnode,
                std::map<std::uint8_t, Bytes> strings)
        : m_Strings(std::move(strings)),
          m_Handler(bed, devnode, [this](UMockdevIoctlClient* c) { return OnIoctl(c); }) {}

    bool Attached() const { return m_Handler.Attached(); }
    // Returns a copy made under the lock, because the handler appends on umockdev's worker thread.
    std::vector<SetupPacket> Requests() {
        std::lock_guard lock(m_Handler.Mutex());
        return m_Requests;
    }

  private:
    bool OnIoctl(UMockdevIoctlClient* client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        if (request == USBDEVFS_SUBMITURB) {
            // The argument is a pointer into the client's memory; resolving it fetches the URB
            // found there. The second resolve below follows the buffer pointer inside that URB in
            // the same way.
            UMockdevIoctlData* urbData =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            if (!urbData)
                return false;
            usbdevfs_urb urb;
            std::memcpy(&urb, urbData->data, sizeof urb);
            UMockdevIoctlData* buffer =
                umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(urb.buffer_length), nullptr);
            // A control transfer's buffer starts with the 8-byte setup packet, so anything shorter
            // cannot be parsed.
            if (!buffer || urb.type != USBDEVFS_URB_TYPE_CONTROL || urb.buffer_length < 8) {
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return true;
            }
            // The 16-bit fields are little-endian: bytes 0x64, 0x03 become the value 0x0364.
            const std::uint8_t* s = buffer->data;
            const SetupPacket setup{s[0], s[1], static_cast<std::uint16_t>(s[2] | (s[3] << 8)),
                                    static_cast<std::uint16_t>(s[4] | (s[5] << 8)),
                                    static_cast<std::uint16_t>(s[6] | (s[7] << 8))};
            // A stall is the default answer; a request for a known string replaces it.
            int status = -EPIPE;
            int actual = 0;
            // The low byte of value is the string index and the high byte the descriptor type:
            // 0x0364 asks for type 3, a string, at index 100.
            auto it = m_Strings.find(static_cast<std::uint8_t>(setup.value & 0xFF));
            if (setup.request == 6 && (setup.value >> 8) == 3 && it != m_Strings.end()) {
                Bytes answer = it->second;
                // A device sends at most the length asked for. A 10-byte string requested with
                // length 64 stays at 10, and that becomes the actual length.
                answer.resize(std::min<std::size_t>(answer.size(), setup.length));
                // The data stage follows the setup packet in the buffer, hence offset 8.
                umockdev_ioctl_data_update(buffer, 8, answer.data(),
                                           static_cast<gint>(answer.size()));
                status = 0;
                actual = static_cast<int>(answer.size());
            }
            urb.status = status;
            urb.actual_length = actual;
            // Writes back the two result fields alone, leaving the rest of the client's URB as it
            // was.
            umockdev_ioctl_data_update(urbData, offsetof(usbdevfs_urb, status),
                                       reinterpret_cast<guint8*>(&urb.status), sizeof urb.status);
            umockdev_ioctl_data_update(urbData, offsetof(usbdevfs_urb, actual_length),
                                       reinterpret_cast<guint8*>(&urb.actual_length),
                                       sizeof urb.actual_length);
            {
                std::lock_guard lock(m_Handler.Mutex());
                m_Requests.push_back(setup);
                // The URB's address in the client is what a later reap must return, as libusb uses
                // it to find its own transfer.
                m_Done.push_back(urbData->client_addr);
            }
            // Submitting succeeds even for a stalled request; the stall travels in the URB's
            // status and shows up when it is reaped.
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
            unsigned long done = 0;
            {
                std::lock_guard lock(m_Handler.Mutex());
                if (!m_Done.empty()) {
                    // Finished URBs are handed out in the order they were submitted. Zero stands
                    // for an empty queue, which is answered with EAGAIN.
                    done = m_Done.front();
                    m_Done.erase(m_Done.begin());
                }
            }
            if (!done) {
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                return true;
            }
            UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            if (!out)
                return false;
            umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&done), sizeof done);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        // Requests not emulated here fail as they would on a kernel that does not know them.
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }

    std::map<std::uint8_t, Bytes> m_Strings;
    std::vector<SetupPacket> m_Requests;
    std::vector<unsigned long> m_Done;
    // Declared last, so the table and lists its callback uses exist before it attaches and outlive
    // it on destruction.
    ink::test::IoctlHandler m_Handler;
};

// Device descriptor (18 bytes) and a configuration without interfaces, as sysfs'
// `descriptors` file holds them.
Bytes UsbDescriptors() {
    return {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x5B, 0x3D, 0x02, 0x00, 0x00, 0x01,
            0x01, 0x02, 0x03, 0x01, 0x09, 0x02, 0x09, 0x00, 0x00, 0x01, 0x00, 0x80, 0x32};
}

TEST(LibusbAccess, StringDescriptorRequestReachesTheDeviceByBusAndAddress) {
    ink::test::MockTestbed bed;
    const std::string usb = bed.AddUsbDevice(1, 3, "1", "3d5b", "0002");
    Bytes descriptors = UsbDescriptors();
    // Set before anything is opened, because libusb reads a device's descriptors and speed from
    // sysfs.
    umockdev_testbed_set_attribute_binary(bed.Get(), usb.c_str(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    umockdev_testbed_set_attribute(bed.Get(), usb.c_str(), "speed", "12");
    bed.AddHidInterface(usb, 0, "Pen", ink::test::PenDescriptor(), "hidraw0");
    // The path matches bus 1 and device number 3 given to AddUsbDevice, which is how libusb finds
    // the node to open.
    ASSERT_TRUE(bed.MakeFileNode("bus/usb/001/003"));
    const Bytes capabilities = {0x0C, 0x03, 0x00, 0x10, 0x00, 0x0A, 0x02, 0x00, 0xFF, 0x1F};
    UsbfsDevice device(bed.Get(), "/dev/bus/usb/001/003", {{100, capabilities}});
    ASSERT_TRUE(device.Attached());

    ink::test::PollRunLoop loop;
    auto nodes = std::make_shared<HidrawNodes>();
    UdevDeviceSource source(loop, nodes);
    ASSERT_TRUE(source.Start([] {}));
    HidServiceId id = 0;
    ASSERT_EQ(source.Next(id), MatchResult::Device);

    LibusbAccess access(nodes);
    int status = 1;
    auto usbDevice = access.Open(id, status);
    ASSERT_TRUE(usbDevice) << libusb_error_name(status);
    EXPECT_EQ(usbDevice->LocationId(), 0x01100000u);

    std::uint8_t buffer[64] = {};
    std::size_t transferred = 0;
    EXPECT_EQ(usbDevice->GetStringDescriptor(100, buffer, sizeof buffer, transferred), 0);
    EXPECT_EQ(Bytes(buffer, buffer + transferred), capabilities);

    // An index the device does not know: the stall comes back as the status, nothing read.
    EXPECT_EQ(usbDevice->GetStringDescriptor(22, buffer, sizeof buffer, transferred),
              LIBUSB_ERROR_PIPE);
    // The first call left this at 10, so the failed one must have reset it.
    EXPECT_EQ(transferred, 0u);

    // Strings 100 and 22 appear as 0x0364 and 0x0316, and 64 is the size of the buffer. Exactly
    // one request per call also shows that the stalled one was not repeated.
    EXPECT_EQ(device.Requests(),
              (std::vector<SetupPacket>{{0x80, 6, 0x0364, 0, 64}, {0x80, 6, 0x0316, 0, 64}}));
}

// No source has filled these nodes, so id 42 leads to no USB device. status starts at 0 to show
// that Open() stores the error.
TEST(LibusbAccess, InterfaceWithoutUsbDeviceCannotBeOpened) {
    LibusbAccess access(std::make_shared<HidrawNodes>());
    int status = 0;
    EXPECT_FALSE(access.Open(42, status));
    EXPECT_EQ(status, LIBUSB_ERROR_NO_DEVICE);
}

}  // namespace
