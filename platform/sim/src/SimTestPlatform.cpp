/*
 * Assembles a complete Platform from simulated parts and keeps plain pointers to them for the test
 * to drive. The platform owns the loop, clock, transport, notifications and config, while the log
 * and the world belong to the test object. The loop comes first because the clock and the world
 * use it.
 */
#include "platform/sim/SimWorld.h"

namespace ink::platform::sim {

namespace {

// The client side of the one in-process transport; the server owns it.
class ForwardingEventClient final : public EventClient {
  public:
    explicit ForwardingEventClient(SimEventTransport& transport) : m_Transport(transport) {}
    bool IsRunning(const std::string& target) const override {
        return m_Transport.IsRunning(target);
    }
    int Send(const std::string& target, const std::string& eventClass, const std::string& eventId,
             const EventParams& request, EventParams& reply) override {
        return m_Transport.Send(target, eventClass, eventId, request, reply);
    }

  private:
    SimEventTransport& m_Transport;
};

}  // namespace

SimTestPlatform::SimTestPlatform(const std::string& logPath)
    : log(std::make_unique<SimLog>(logPath)) {
    auto runLoop = std::make_unique<SimRunLoop>();
    // Moving the unique_ptr does not move the object, so this pointer stays valid for as long as
    // the platform keeps its run loop.
    loop = runLoop.get();
    platform.runLoop = std::move(runLoop);

    auto simClock = std::make_unique<SimClock>(loop);
    clock = simClock.get();
    platform.clock = std::move(simClock);

    auto simTransport = std::make_unique<SimEventTransport>();
    transport = simTransport.get();
    platform.eventServer = std::move(simTransport);
    // Holds a reference to the server's transport, so it must not be used once eventServer is
    // gone.
    platform.eventClient = std::make_unique<ForwardingEventClient>(*transport);

    auto center = std::make_unique<SimNotificationCenter>();
    notifications = center.get();
    platform.notifications = std::move(center);

    auto values = std::make_unique<SimConfig>();
    config = values.get();
    platform.config = std::move(values);

    world = std::make_unique<SimWorld>(*loop, log.get());
    // Adds the device, event, display and other services, all tied to this world's state.
    world->Fill(platform);
}

}  // namespace ink::platform::sim
