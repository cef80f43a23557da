// libFuzzer target for the service's control requests: arbitrary headers and payloads through
// CAEEventHandler::DeviceControl's parameter reading and dispatch, on a service with two
// tablets that have profiles. Each input is a sequence of requests:
//   flags (1 byte), Length (2, LE), Command selector (2, LE), payload size (2, LE), payload.
// flags bit 0: no 'parm'; bit 1: 'msgh' of another type; bit 2: the payload starts with the
// first tablet's handle; bit 3: Command selector picks one of the known codes.
// Every reply must be either empty or a header plus exactly Length <= 6144 payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>  // the fixture's helpers use its assertions

#include "HostFixture.h"

namespace {

using namespace ink;
using namespace ink::host;
namespace pf = ink::platform;

constexpr std::uint16_t kCodes[] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007,
                                    0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x1016, 0x1017, 0x1018,
                                    0x1019, 0x1100, 0x2003, 0x2004, 0x2005, 0x2008, 0x2009, 0x200A,
                                    0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2010, 0x2011, 0x2012,
                                    0x2013, 0x2014, 0x2015, 0x2016, 0x2017, 0x2018, 0x2019};

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test::Service service;
    service.events.Open(service.center, {});
    service.center.Open();
    test::PenCaps caps;
    caps.hotKeys = 8;
    caps.dials = 2;
    caps.touch = 3;
    caps.softKeys = 4;
    service.World().Plug(test::PenTablet(0x0002, false, caps, 1, 0x14100000));
    service.World().Plug(test::PenTablet(0x0001, false, {}, 1, 0x14200000));
    service.sim.loop->RunPending();
    CTablet* first = service.center.FindDevicePtr(0);
    Check(first != nullptr);
    const DeviceHandle handle = first->DevicePtr();
    // Two profiles with a few controls each, so that queries and restores have lists to walk.
    for (std::int32_t p = 0; p < 2; ++p) {
        first->m_AppEntries.push_back(std::make_unique<CAppEntry>());
        CAppEntry& profile = *first->m_AppEntries.back();
        for (int k = 0; k < 8; ++k) {
            profile.m_HotKeys.push_back(std::make_unique<CHotCell>(first));
            profile.m_Dials.push_back(std::make_unique<CHotCell>(first));
        }
        profile.m_PenButtons.push_back(std::make_unique<CHotCell>(first));
        profile.m_TouchGestures.push_back(std::make_unique<CHotCell>(first));
    }

    std::size_t at = 0;
    while (size - at >= 7) {
        const std::uint8_t flags = data[at];
        const std::uint16_t length = U16(data + at + 1);
        std::uint16_t command = U16(data + at + 3);
        std::size_t payloadSize = U16(data + at + 5);
        at += 7;
        payloadSize = std::min(payloadSize, size - at);
        std::vector<std::uint8_t> payload(data + at, data + at + payloadSize);
        at += payloadSize;
        if (flags & 0x04) {
            if (payload.size() < sizeof handle) {
                payload.resize(sizeof handle);
            }
            std::memcpy(payload.data(), &handle, sizeof handle);
        }
        if (flags & 0x08) {
            command = kCodes[command % (sizeof kCodes / sizeof kCodes[0])];
        }
        MSG_HEADER header{length, command};
        std::vector<std::uint8_t> headerBytes(sizeof header);
        std::memcpy(headerBytes.data(), &header, sizeof header);
        pf::EventParams request;
        request["msgh"] = {(flags & 0x02) ? "TEXT" : "prop", headerBytes};
        if (!(flags & 0x01)) {
            request["parm"] = {"prop", payload};
        }
        pf::EventParams reply;
        service.sim.transport->Send("InkHost", "pelo", "dev_", request, reply);
        if (!reply.empty()) {
            Check(reply.size() == 2);
            const auto& msgh = reply.at("msgh").bytes;
            Check(msgh.size() == sizeof(MSG_HEADER));
            MSG_HEADER answer{};
            std::memcpy(&answer, msgh.data(), sizeof answer);
            Check(answer.Command == command);
            Check(answer.Length <= kMaxPayload);
            Check(reply.at("parm").bytes.size() == answer.Length);
        }
        service.sim.loop->RunPending();
    }
    return 0;
}
