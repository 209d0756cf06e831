#pragma once

#include <string>
#include <vector>

#include "link/serial_link.h"

namespace tarvik {

enum class RegistryRoot { LocalMachine, CurrentUser };

// Lists the COM ports the system knows: the names ("COM3") held by the values of the
// registry key where serial drivers announce their ports, in the key's order; or, when
// names were given at construction, exactly those in the order given. Tests give a key
// of their own.
class RegistryPortLister : public PortLister {
  public:
    RegistryPortLister() = default;
    explicit RegistryPortLister(std::vector<std::string> fixedPorts);
    RegistryPortLister(RegistryRoot root, std::string subKey);

    int ListComPorts(ComPortList& list) override;

  private:
    RegistryRoot m_root = RegistryRoot::LocalMachine;
    std::string m_subKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    std::vector<std::string> m_fixedPorts;
};

// The text values of the key, in order; values of other types and empty ones are
// skipped. False when the key cannot be opened.
bool ReadRegistryPortNames(RegistryRoot root, const std::string& subKey,
                           std::vector<std::string>& names);

}  // namespace tarvik
