#include "shell/windows/network_watch.hpp"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

#include <vector>

#include "shell/log.hpp"

namespace shell::windows {
namespace {

void CALLBACK interface_changed(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE)
{
    static_cast<const NetworkWatch*>(context)->post_change();
}

}  // namespace

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(HWND window, UINT message)
{
    std::unique_ptr<NetworkWatch> watch(new NetworkWatch);
    watch->window_ = window;
    watch->message_ = message;
    const DWORD started =
        ::NotifyIpInterfaceChange(AF_UNSPEC, &interface_changed, watch.get(), FALSE, &watch->notification_);
    if (started != NO_ERROR) return fail("cannot watch the network's interfaces", int(started));
    return watch;
}

NetworkWatch::~NetworkWatch()
{
    if (notification_) ::CancelMibChangeNotify2(notification_);
}

bool network_available()
{
    constexpr ULONG Flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG got = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the size asked and the second call: a few tries.
    for (int tries = 0; tries < 3 && got == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        got = ::GetAdaptersAddresses(AF_UNSPEC, Flags, nullptr,
                                     reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (got == ERROR_NO_DATA) return false;
    if (got != NO_ERROR) {
        // Not knowing is no reason to hold a recovery back.
        log_warning("reading the network's interfaces", Error{"GetAdaptersAddresses failed", int(got)});
        return true;
    }
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next)
        if (adapter->OperStatus == IfOperStatusUp && adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK &&
            adapter->FirstUnicastAddress)
            return true;
    return false;
}

}  // namespace shell::windows
