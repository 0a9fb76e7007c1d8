/*
 * Opens one TcpListener per TCP channel on a shared address and handles them as a set, so ok()
 * holds only if each listener is ok.
 */
#include "ReceiverEmulator.h"

namespace kestro::emu {

ReceiverEmulator::ReceiverEmulator(std::string address)
    : m_address(std::move(address))
{
    // kDiscoveryPort is absent because it is a UDP port, answered by DiscoveryReceiver.
    for (uint16_t p : { kTouchBackPort, kControlPort, kAudioPort, kVideoPort, kAnnotationPort, kMirrorBackTouchPort })
        m_ports[p] = std::make_unique<TcpListener>(m_address, p);
}

ReceiverEmulator::~ReceiverEmulator()
{
    stop();
}

bool ReceiverEmulator::ok() const
{
    for (const auto& [number, listener] : m_ports)
        if (!listener->ok())
            return false;
    return true;
}

TcpListener& ReceiverEmulator::port(uint16_t number)
{
    // at() throws std::out_of_range for a number without a listener, such as kDiscoveryPort.
    return *m_ports.at(number);
}

size_t ReceiverEmulator::totalConnections() const
{
    size_t total = 0;
    for (const auto& [number, listener] : m_ports)
        total += listener->connectionCount();
    return total;
}

void ReceiverEmulator::stop()
{
    for (auto& [number, listener] : m_ports)
        listener->stop();
}

} // namespace kestro::emu
